#pragma once

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;

// The workstations' access rules, kept in the shared database, and this console's own refresh and
// hint settings, kept per user. Frees itself when it closes.
class TOptionsForm : public QDialog {
    Q_OBJECT
public:
    explicit TOptionsForm(QWidget *parent = nullptr);

    QGroupBox *GroupBox2;
    QCheckBox *cbAutoRefresh;
    QSpinBox *spinRefreshInterval;
    QLabel *Label1;
    QGroupBox *GroupBox1;
    QLabel *Label2;
    QCheckBox *cbCourseEnabled;
    QCheckBox *cbExerciseEnabled;
    QCheckBox *cbGameEnabled;
    QCheckBox *cbResultsEnabled;
    QCheckBox *cbOptionsEnabled;
    QCheckBox *cbUsersEnabled;
    QCheckBox *cbSiteEnabled;
    QCheckBox *cbHelpEnabled;
    QCheckBox *cbAllowEdit;
    QGroupBox *GroupBox3;
    QCheckBox *cbShowTipsOnStartup;
    QPushButton *ButtonOK;
    QPushButton *cxButton2;

    void FormCreate();
    void ButtonOKClick();
    void cxButton2Click();

protected:
    void keyPressEvent(QKeyEvent *e) override;
};
