/*
 * Keeps one manual window, reached through a static pointer, whose side panes are widgets borrowed
 * from the shared help engine. showHelp first drops an engine of another language, then creates or
 * reuses the window, lends it to a modal dialog if one asks, and loads the requested page. Choices
 * in the contents, index and search panes end in the browser's setSource. Because the panes belong
 * to the engine, the window deletes itself when the engine is destroyed, and the next showHelp
 * builds a new one.
 */
#include "support/HelpWindow.h"

#include "support/Help.h"
#include "support/HelpBrowser.h"

#include <QDialog>
#include <QFileInfo>
#include <QHelpContentWidget>
#include <QHelpEngine>
#include <QHelpIndexModel>
#include <QHelpIndexWidget>
#include <QHelpLink>
#include <QHelpSearchEngine>
#include <QHelpSearchQueryWidget>
#include <QHelpSearchResultWidget>
#include <QLineEdit>
#include <QPointer>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace {
// Turns null by itself when the window is deleted along with its engine, so showHelp can test it
// and make another.
QPointer<HelpWindow> openWindow;
}

HelpWindow *HelpWindow::instance()
{
    return openWindow;
}

HelpWindow *HelpWindow::showHelp(int context, QDialog *modalOwner)
{
    // A window over another language's manual goes with its engine, before one is looked for.
    followInterfaceLanguage();
    if (!openWindow) openWindow = new HelpWindow;
    if (modalOwner && openWindow->parentWidget() != modalOwner) {
        // Reparenting a window hides it and can move it, so its geometry is taken first and put
        // back; the show() further down makes it visible again.
        const QRect place = openWindow->geometry();
        openWindow->setParent(modalOwner, Qt::Window);
        openWindow->setGeometry(place);
        QPointer<HelpWindow> w = openWindow;
        // The window is taken back when the dialog finishes, since a child is deleted along with
        // its parent. The guarded pointer covers a window that went earlier with its engine.
        connect(modalOwner, &QDialog::finished, w, [w, place] {
            if (!w) return;
            // Read before setParent, which hides the window: one the user had already closed stays
            // hidden.
            const bool shown = w->isVisible();
            w->setParent(nullptr, Qt::Window);
            w->setGeometry(place);
            if (shown) w->show();
        });
    }
    openWindow->showContext(context);
    openWindow->show();
    openWindow->raise();
    openWindow->activateWindow();
    return openWindow;
}

HelpWindow::HelpWindow()
{
    setObjectName(QStringLiteral("HelpWindow"));
    // Closing only hides it: the engine's panes live as long as the engine, and the window with them.
    setWindowTitle(tr("Tastrel Pro Server Help"));
    resize(960, 680);
    m_browser = new HelpBrowser;
    m_browser->setObjectName(QStringLiteral("HelpBrowser"));
    m_panes = new QTabWidget;
    m_panes->setObjectName(QStringLiteral("HelpPanes"));
    auto *split = new QSplitter;
    split->addWidget(m_panes);
    split->addWidget(m_browser);
    split->setStretchFactor(1, 1);
    split->setSizes({260, 700});
    setCentralWidget(split);

    QToolBar *bar = addToolBar(tr("Navigation"));
    bar->setObjectName(QStringLiteral("HelpToolBar"));
    bar->setMovable(false);
    QAction *back = bar->addAction(style()->standardIcon(QStyle::SP_ArrowBack), tr("Back"), m_browser,
                                   &QTextBrowser::backward);
    QAction *forward = bar->addAction(style()->standardIcon(QStyle::SP_ArrowForward), tr("Forward"),
                                      m_browser, &QTextBrowser::forward);
    bar->addAction(style()->standardIcon(QStyle::SP_DirHomeIcon), tr("Contents"), this,
                   [this] { showContext(0); });
    back->setShortcut(QKeySequence::Back);
    forward->setShortcut(QKeySequence::Forward);
    // Both start disabled because there is no history yet; the browser's signals switch them from
    // then on.
    back->setEnabled(false);
    forward->setEnabled(false);
    connect(m_browser, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);

    QString error;
    QHelpEngine *engine = helpEngine(&error);
    // Without an engine the pane area stays empty, and showContext writes the reason into the
    // browser.
    if (!engine) return;
    auto open = [this](const QUrl &url) { m_browser->setSource(url); };
    // Its panes are the engine's: the window goes with the engine at once.
    connect(engine, &QObject::destroyed, this, [this] { delete this; });
    QHelpContentWidget *contents = engine->contentWidget();
    contents->setObjectName(QStringLiteral("HelpContents"));
    connect(contents, &QHelpContentWidget::linkActivated, this, open);
    m_panes->addTab(contents, tr("Contents"));

    auto *indexPage = new QWidget;
    auto *indexLayout = new QVBoxLayout(indexPage);
    indexLayout->setContentsMargins(2, 2, 2, 2);
    auto *lookFor = new QLineEdit;
    lookFor->setObjectName(QStringLiteral("HelpIndexFilter"));
    lookFor->setPlaceholderText(tr("Look for"));
    QHelpIndexWidget *index = engine->indexWidget();
    index->setObjectName(QStringLiteral("HelpIndex"));
    connect(lookFor, &QLineEdit::textChanged, index, [index](const QString &t) { index->filterIndices(t); });
    // The keywords are read in the background: what was typed meanwhile applies once they are there.
    connect(engine->indexModel(), &QHelpIndexModel::indexCreated, index,
            [index, lookFor] { index->filterIndices(lookFor->text()); });
    // Enter in the filter field opens the current keyword, or the first row left by the filter
    // when none is current.
    connect(lookFor, &QLineEdit::returnPressed, index, [index] {
        if (!index->currentIndex().isValid() && index->model()->rowCount() > 0)
            index->setCurrentIndex(index->model()->index(0, 0));
        index->activateCurrentItem();
    });
    connect(index, &QHelpIndexWidget::documentActivated, this,
            [open](const QHelpLink &link, const QString &) { open(link.url); });
    // A keyword found on several pages opens the first of them, with no choice offered.
    connect(index, &QHelpIndexWidget::documentsActivated, this,
            [open](const QList<QHelpLink> &links, const QString &) {
                if (!links.isEmpty()) open(links.first().url);
            });
    indexLayout->addWidget(lookFor);
    indexLayout->addWidget(index);
    m_panes->addTab(indexPage, tr("Index"));

    auto *searchPage = new QWidget;
    auto *searchLayout = new QVBoxLayout(searchPage);
    searchLayout->setContentsMargins(2, 2, 2, 2);
    QHelpSearchEngine *search = engine->searchEngine();
    QHelpSearchQueryWidget *query = search->queryWidget();
    query->setObjectName(QStringLiteral("HelpSearchQuery"));
    QHelpSearchResultWidget *results = search->resultWidget();
    results->setObjectName(QStringLiteral("HelpSearchResults"));
    connect(query, &QHelpSearchQueryWidget::search, search,
            [search, query] { search->search(query->searchInput()); });
    connect(results, &QHelpSearchResultWidget::requestShowLink, this, open);
    searchLayout->addWidget(query);
    searchLayout->addWidget(results, 1);
    m_panes->addTab(searchPage, tr("Search"));
    // The index of words is made once per help file and kept in the cache.
    search->scheduleIndexDocumentation();
}

void HelpWindow::showContext(int context)
{
    QString error;
    QHelpEngine *engine = helpEngine(&error);
    // The file is tested before the engine, because helpEngine can succeed without it and hand
    // back an engine that has no documents.
    if (!QFileInfo::exists(HelpFileName())) {
        m_browser->showMessage(tr("Help file not found\n") + HelpFileName());
        return;
    }
    if (!engine) {
        m_browser->showMessage(tr("The help file could not be opened:\n") + error);
        return;
    }
    // Context 0 skips the lookup, and a number the manual does not know yields an invalid URL;
    // both lead to the page with the identifier "contents". If that is missing too, the browser
    // keeps what it shows.
    QUrl page = context ? helpPageForContext(context) : QUrl();
    if (!page.isValid()) {
        const QList<QHelpLink> first = engine->documentsForIdentifier(QStringLiteral("contents"));
        page = first.isEmpty() ? QUrl() : first.first().url;
    }
    if (page.isValid()) m_browser->setSource(page);
}
