#pragma once

#include <QTextBrowser>

// Shows pages of the help file: links inside it are followed, links outside open in the default
// web browser. The About page's version marks are filled in with the versions in use.
class HelpBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit HelpBrowser(QWidget *parent = nullptr);
    QVariant loadResource(int type, const QUrl &name) override;
    // A page of plain words instead of a help page, for a help file that is missing.
    void showMessage(const QString &text);
};
