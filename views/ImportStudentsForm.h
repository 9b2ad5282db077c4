#pragma once

#include "data/Roster.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QPushButton;
class QTableWidget;

// A class list looked at before its students join a group: where it came from, the encoding and
// the separator found, the header and the columns, every row with what will become of it.
class ImportStudentsForm : public QDialog {
    Q_OBJECT
public:
    ImportStudentsForm(int idGroup, const QString &groupName, QWidget *parent = nullptr);

    QPushButton *btnFile;
    QPushButton *btnPaste;
    QLabel *lbSource;
    QComboBox *cbEncoding;
    QComboBox *cbSeparator;
    QCheckBox *chHeader;
    QComboBox *cbName;
    QComboBox *cbName2;
    QComboBox *cbSex;
    QTableWidget *twPreview;
    QLabel *lbSummary;
    QDialogButtonBox *Buttons;
    QPushButton *btnImport;

    // Reads a file or a text; what cannot be imported is said in the summary.
    void LoadFile(const QString &fileName);
    void LoadText(const QString &text, const QString &source);
    void btnFileClick();
    void btnPasteClick();
    // Adds the rows to the group; the dialog closes when they are in.
    void btnImportClick();

    const QList<roster::Row> &rows() const { return m_rows; }
    // After the import: the students added.
    int addedCount() const { return m_added; }
    QString skippedReport() const;

private:
    void showImport();
    void enableSettings();
    void fillColumnBoxes();
    void settingsChanged();
    void review();

    int m_idGroup;
    QString m_groupName;
    QSet<QString> m_groupNames;
    roster::Import m_import;
    bool m_loaded = false;
    bool m_filling = false;
    QList<roster::Row> m_rows;
    int m_added = 0;
};
