#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

// Tells the user that an error occurred and takes their notes on what they were doing.
class TErrorForm : public QDialog {
    Q_OBJECT
public:
    explicit TErrorForm(QWidget *parent = nullptr);

    QTabWidget *MainTabs;
    QWidget *TabSheet1;
    QWidget *TabSheet2;
    QLabel *Label1;
    QLabel *Label2;
    QPlainTextEdit *UserMemo;
    QPushButton *BitBtn1;
    QLabel *ErrClassLabel;
    QLabel *Label3;
    QLabel *ErrMsgLabel;

    void FormShow();
    // Shows the form modally; tests answer it through the seam instead.
    void showModal();
    static std::function<void(TErrorForm &)> modalSeam;

protected:
    void showEvent(QShowEvent *e) override;
};
