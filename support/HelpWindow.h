#pragma once

#include <QMainWindow>

class HelpBrowser;
class QDialog;
class QTabWidget;

// The manual in a window of its own: contents, keyword index and full-text search beside the page,
// with back, forward and the first page. One at a time; it lives on after the command that opened
// it, belongs to no other window, and is hidden, not freed, when closed.
class HelpWindow : public QMainWindow {
    Q_OBJECT
public:
    // Opens the window (or brings the open one forward) on the page of a context number; 0 gives
    // the first page. Asked from a modal dialog, which blocks every other window, the help belongs
    // to that dialog until it finishes, and then stands on its own again.
    static HelpWindow *showHelp(int context = 0, QDialog *modalOwner = nullptr);
    static HelpWindow *instance();

    HelpBrowser *browser() const { return m_browser; }
    QTabWidget *panes() const { return m_panes; }

private:
    HelpWindow();
    void showContext(int context);

    HelpBrowser *m_browser;
    QTabWidget *m_panes;
};
