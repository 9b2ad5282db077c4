/*
 * Displays manual pages by fetching the bytes behind qthelp addresses from the shared help engine,
 * filling the version marks into HTML before the text document gets it. Clicked links pass through
 * a handler that separates the manual's own pages from outside addresses.
 */
#include "support/HelpBrowser.h"

#include "support/Help.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QHelpEngine>
#include <sqlite3.h>
#include <zlib.h>

HelpBrowser::HelpBrowser(QWidget *parent) : QTextBrowser(parent)
{
    // With automatic opening off, a click only emits anchorClicked, which leaves the choice of
    // target to the handler below.
    setOpenLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
        if (url.scheme() == QLatin1String("qthelp") || url.isRelative())
            setSource(url);
        else
            QDesktopServices::openUrl(url);
    });
}

QVariant HelpBrowser::loadResource(int type, const QUrl &name)
{
    QHelpEngine *engine = helpEngine();
    if (name.scheme() != QLatin1String("qthelp") || !engine) return QTextBrowser::loadResource(type, name);
    QByteArray data = engine->fileData(name);
    if (type == QTextDocument::HtmlResource) {
        data.replace("@PROJECT_VERSION@", QCoreApplication::applicationVersion().toUtf8());
        data.replace("@QT_VERSION@", qVersion());
        data.replace("@SQLITE_VERSION@", sqlite3_libversion());
        data.replace("@ZLIB_VERSION@", zlibVersion());
        return QString::fromUtf8(data);
    }
    return data;
}

void HelpBrowser::showMessage(const QString &text)
{
    clearHistory();
    setHtml(QStringLiteral("<p>%1</p>")
                .arg(text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))));
}
