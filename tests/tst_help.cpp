/*
 * Runs the help system through the Qt Test framework: which help file a program path leads to,
 * what the built English and Polish manuals contain, and how the help window, the About box and
 * message Help buttons show them. The lookup tests work on paths and dummy files, the content
 * tests open a manual in a private help engine, and the rest drive the widgets with keys, menu
 * actions and clicks. The tests share the configured help file, which is set back to the English
 * manual before each run, and the single help window returned by HelpWindow::instance(). Several
 * steps wait for a condition or signal, because the help models, the search index and widget
 * deletion finish later in the event loop.
 */
#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/MsgDialog.h"
#include "platform/lists/MessageBox.h"
#include "support/AboutForm.h"
#include "support/Help.h"
#include "support/HelpBrowser.h"
#include "support/HelpWindow.h"
#include "tests/TestSupport.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QHelpContentModel>
#include <QHelpEngine>
#include <QHelpEngineCore>
#include <QHelpLink>
#include <QHelpSearchEngine>
#include <QHelpSearchResultWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <sqlite3.h>

namespace {
// QStringLiteral accepts nothing but a string literal, so the build has to define these path
// macros with their quotes included.
const QString BuiltHelp = QStringLiteral(QX_HELP_FILE);
const QString BuiltPolishHelp = QStringLiteral(QX_HELP_PL_FILE);

// Records the addresses handed to the desktop instead of opening a browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    // The URL handler finds this slot by the name "open" at run time, so renaming it or changing
    // its QUrl parameter breaks the tests without a compile error.
    void open(const QUrl &url) { urls << url; }
};

// Keeps just the last path segment, so it cannot tell "pl/index.html" from "index.html". Tests
// where the language matters use languagePage instead.
QString pageFile(const QUrl &url)
{
    return url.fileName();
}

// A page of the manual in a language: its file name under the language's folder ("pl/index.html").
QString languagePage(const QUrl &url)
{
    // The path starts with a slash, so section 0 is empty and section 1 is the "manual" folder.
    // "/manual/pl/index.html" gives "pl/index.html", and "/manual/index.html" gives "index.html".
    return url.path().section(QLatin1Char('/'), 2);
}

// A help file opened by an engine of its own.
struct OpenHelpFile {
    // Puts the engine's collection file in the temporary folder, so dir must stay declared before
    // engine: members are built in declaration order. Destruction runs in reverse, which lets the
    // engine go before its folder is deleted.
    explicit OpenHelpFile(const QString &file) : engine(dir.filePath(QStringLiteral("c.qhc")))
    {
        // Registering a manual writes to the collection file, so the engine must be made writable
        // before it is set up.
        engine.setReadOnly(false);
        ok = engine.setupData() && engine.registerDocumentation(file);
        // The namespace is read from the help file itself, so it is filled in even if registration
        // failed. Callers check ok before they rely on the pages.
        ns = QHelpEngineCore::namespaceName(file);
    }
    QByteArray page(const QString &name) const
    {
        // The result is empty when the manual has no such page; everyPageInPolish uses that to
        // report a missing translation.
        return engine.fileData(QUrl(QStringLiteral("qthelp://%1/manual/%2").arg(ns, name)));
    }
    QTemporaryDir dir;
    QHelpEngineCore engine;
    QString ns;
    bool ok = false;
};

// How many of each element a page has: a translation keeps every paragraph, item, row and link.
QMap<QString, int> pageShape(const QByteArray &html)
{
    QMap<QString, int> shape;
    // The character after the tag name must be a space or ">", so "p" counts "<p>" and "<p
    // class=...>" but not "<pre>" or "</p>". A tag that does not occur is still stored with 0, so
    // two shapes are equal just when all the counts agree.
    for (const char *tag : {"h1", "h2", "h3", "p", "li", "tr", "img", "a"})
        shape[QLatin1String(tag)] = int(QString::fromUtf8(html).count(
            QRegularExpression(QStringLiteral("<%1[\\s>]").arg(QLatin1String(tag)))));
    return shape;
}

// The context ids of a help project and the pages they open.
QMap<QString, QString> projectContexts(const QString &project)
{
    QMap<QString, QString> ids;
    QFile file(project);
    // An unreadable project gives an empty map. The caller therefore checks for known ids first,
    // or its loop over the contexts would pass without testing anything.
    if (!file.open(QIODevice::ReadOnly)) return ids;
    QXmlStreamReader xml(&file);
    // The reader also reports its end after an XML error, so a malformed project stops the loop
    // instead of hanging it. Keywords without an id serve the index alone and are skipped.
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("keyword") &&
            xml.attributes().hasAttribute(QLatin1String("id")))
            ids[xml.attributes().value(QLatin1String("id")).toString()] =
                xml.attributes().value(QLatin1String("ref")).toString();
    return ids;
}
} // namespace

// Qt Test runs these slots in the order declared. A slot ending in _data supplies the rows for the
// test of the same name, which is then run once per row.
class TestHelp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test and each data row, so a test that points the program at
    // another help file does not affect the next one.
    void init() { useHelpFile(BuiltHelp); }
    void helpFileBesideTheProgram_data();
    void helpFileBesideTheProgram();
    void helpFileHoldsEveryPage();
    void everyPageInPolish();
    void polishHelpFromTheConsole();
    void polishHelpFallsBackToEnglish();
    void aboutBoxLayoutAndPage();
    void aboutBoxClosesItsPage_data();
    void aboutBoxClosesItsPage();
    void missingHelpFile();
    void helpWindowContentsIndexAndSearch();
    void commandsFromTheMenu();
    void homePageWithoutBrowser_data();
    void homePageWithoutBrowser();
    void exitClosesHelp_data();
    void exitClosesHelp();
    void helpButtonOfAMessage();
};

// Each row pairs a program path with the help file expected beside it. The "@" in the last row
// stands for the current folder, which is not known until the test runs.
void TestHelp::helpFileBesideTheProgram_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("expected");
    QTest::newRow("extension replaced") << "/opt/qx/console.exe"
                                        << "/opt/qx/console.qch";
    QTest::newRow("no extension") << "/opt/qx/qxmanager"
                                  << "/opt/qx/qxmanager.qch";
    QTest::newRow("last extension only") << "/opt/qx/qx.console.exe"
                                         << "/opt/qx/qx.console.qch";
    QTest::newRow("relative, from another folder") << "bin/console.exe"
                                                   << "@/bin/console.qch";
}

void TestHelp::helpFileBesideTheProgram()
{
    QFETCH(QString, program);
    QFETCH(QString, expected);
    QTemporaryDir cwd;
    const QString was = QDir::currentPath();
    // Moves to a fresh folder so that the relative row shows the result is made absolute:
    // "bin/console.exe" must become that folder plus "/bin/console.qch".
    QDir::setCurrent(cwd.path());
    // Asks for the current path again instead of using cwd.path(), since the system may report the
    // same folder under another name, for instance with symbolic links resolved.
    expected.replace(QLatin1Char('@'), QDir::currentPath());
    QCOMPARE(helpFileNameFor(program), expected);
    // Leaves the temporary folder before its object deletes it; some systems refuse to remove a
    // folder that is still current.
    QDir::setCurrent(was);
}

void TestHelp::helpFileHoldsEveryPage()
{
    // Installed: no help file beside the program, the shared one is taken; beside it wins.
    QTemporaryDir root;
    // The lookup goes by the file's presence, so one byte of content is enough here. Files are
    // added one at a time, and each comparison shows which one takes precedence over those already
    // there.
    writeFile(root.filePath(QStringLiteral("share/qxmanager/qxmanager.qch")), "x");
    QCOMPARE(helpFileNameFor(root.filePath(QStringLiteral("bin/qxmanager"))),
             root.filePath(QStringLiteral("share/qxmanager/qxmanager.qch")));
    // The Polish manual lies beside the English one; without it the English one is taken.
    const QString program = root.filePath(QStringLiteral("bin/qxmanager"));
    const QString pl = QStringLiteral("pl");
    QCOMPARE(helpFileNameFor(program, pl), root.filePath(QStringLiteral("share/qxmanager/qxmanager.qch")));
    writeFile(root.filePath(QStringLiteral("share/qxmanager/qxmanager_pl.qch")), "x");
    QCOMPARE(helpFileNameFor(program, pl), root.filePath(QStringLiteral("share/qxmanager/qxmanager_pl.qch")));
    QCOMPARE(helpFileNameFor(program), root.filePath(QStringLiteral("share/qxmanager/qxmanager.qch")));
    writeFile(root.filePath(QStringLiteral("bin/qxmanager.qch")), "x");
    QCOMPARE(helpFileNameFor(root.filePath(QStringLiteral("bin/qxmanager"))),
             root.filePath(QStringLiteral("bin/qxmanager.qch")));
    // The folder counts before the language: the English file beside the program is chosen
    // although a Polish one exists in the shared folder. The Polish file wins again once it lies
    // beside the program too.
    QCOMPARE(helpFileNameFor(program, pl), root.filePath(QStringLiteral("bin/qxmanager.qch")));
    writeFile(root.filePath(QStringLiteral("bin/qxmanager_pl.qch")), "x");
    QCOMPARE(helpFileNameFor(program, pl), root.filePath(QStringLiteral("bin/qxmanager_pl.qch")));

    // The built file, opened by the help engine of its own: the About page under context 1005
    // and every page of the manual.
    QTemporaryDir work;
    QHelpEngineCore engine(work.filePath(QStringLiteral("c.qhc")));
    engine.setReadOnly(false);
    QVERIFY(engine.setupData());
    QVERIFY2(engine.registerDocumentation(BuiltHelp), qPrintable(engine.error()));
    const QList<QHelpLink> about = engine.documentsForIdentifier(QStringLiteral("1005"));
    QCOMPARE(about.size(), 1);
    QCOMPARE(pageFile(about.first().url), QStringLiteral("about.html"));
    const QString ns = QHelpEngineCore::namespaceName(BuiltHelp);
    // The list comes from the manual's source folder, not from the built file, so a page that was
    // written but never packed is caught.
    const QStringList pages = QDir(QStringLiteral(QX_MANUAL_DIR)).entryList({QStringLiteral("*.html")});
    // Guards against a wrong or empty folder, with which the loop below would check nothing and
    // still pass.
    QVERIFY(pages.size() >= 15);
    for (const QString &page : pages) {
        const QByteArray html = engine.fileData(QUrl(QStringLiteral("qthelp://%1/manual/%2").arg(ns, page)));
        // A page absent from the help file comes back empty and so fails this check too.
        QVERIFY2(html.contains("<h1>"), qPrintable(page));
    }
    QVERIFY(!engine.fileData(QUrl(QStringLiteral("qthelp://%1/manual/images/tab4.png").arg(ns))).isEmpty());
}

void TestHelp::everyPageInPolish()
{
    // Every page of the English manual has its Polish page, whole: the same headings, paragraphs,
    // list items, table rows, pictures and links; the pictures are found from there.
    const OpenHelpFile english(BuiltHelp);
    const OpenHelpFile polish(BuiltPolishHelp);
    QVERIFY(english.ok);
    QVERIFY2(polish.ok, qPrintable(polish.engine.error()));
    // An engine identifies registered manuals by namespace and refuses a second one with the same
    // name, so the two languages need different ones.
    QVERIFY(polish.ns != english.ns);
    const QStringList pages = QDir(QStringLiteral(QX_MANUAL_DIR)).entryList({QStringLiteral("*.html")});
    QVERIFY(pages.size() >= 15);
    const QRegularExpression picture(QStringLiteral("<img src=\"([^\"]+)\""));
    for (const QString &page : pages) {
        const QByteArray en = english.page(page);
        const QByteArray pl = polish.page(QStringLiteral("pl/") + page);
        QVERIFY2(!pl.isEmpty(), qPrintable(QStringLiteral("no Polish page for ") + page));
        QVERIFY2(pl.contains("<html lang=\"pl\">"), qPrintable(page));
        // Compares counts per element, not their order or text. It catches a dropped paragraph or
        // link, but not a sentence left untranslated.
        QVERIFY2(
            pageShape(pl) == pageShape(en),
            qPrintable(page + QStringLiteral(": the Polish page has other headings, paragraphs, items, rows, "
                                             "pictures or links than the English one")));
        for (const QRegularExpressionMatch &m : picture.globalMatch(QString::fromUtf8(pl))) {
            // Resolves the picture as the browser would from a Polish page: "../images/tab4.png"
            // becomes "/manual/images/tab4.png". The slash after "pl" is needed, or resolving
            // would treat "pl" as a file name and replace it.
            const QUrl url =
                QUrl(QStringLiteral("qthelp://%1/manual/pl/").arg(polish.ns)).resolved(m.captured(1));
            QVERIFY2(!polish.engine.fileData(url).isEmpty(),
                     qPrintable(page + QLatin1Char(' ') + m.captured(1)));
        }
    }
    // The same contexts open the same pages.
    const QMap<QString, QString> contexts =
        projectContexts(QStringLiteral(QX_MANUAL_DIR) + QStringLiteral("/manual.qhp"));
    QVERIFY(contexts.contains(QStringLiteral("1005")));
    QVERIFY(contexts.contains(QStringLiteral("contents")));
    for (auto it = contexts.cbegin(); it != contexts.cend(); ++it) {
        const QList<QHelpLink> links = polish.engine.documentsForIdentifier(it.key());
        // Each id must lead to one page exactly; the page is then the English project's reference
        // with "pl/" in front.
        QCOMPARE(links.size(), 1);
        QCOMPARE(languagePage(links.first().url), QStringLiteral("pl/") + it.value());
    }
}

// Follows a user whose language is Polish through each way into the help, then switches back to
// English in the same session. The recorder collects message boxes along the way, and the last
// check requires that there were none.
void TestHelp::polishHelpFromTheConsole()
{
    // The braces matter: with QString() in their place this line would declare a function instead
    // of creating the fixture.
    ConsoleFixture c(QString{});
    c.env.setUser(QStringLiteral("Options"), QStringLiteral("Language"), QStringLiteral("pl"));
    MessageRecorder messages(ui::mbOK);

    // F1: the Polish contents, in the window and in its Contents pane.
    QTest::keyClick(c.main.get(), Qt::Key_F1);
    QTRY_VERIFY(HelpWindow::instance() && HelpWindow::instance()->isVisible());
    HelpWindow *w = HelpWindow::instance();
    QCOMPARE(languagePage(w->browser()->source()), QStringLiteral("pl/index.html"));
    const QString start = w->browser()->toPlainText();
    QVERIFY2(start.contains(QStringLiteral("Spis treści")), qPrintable(start));
    QVERIFY2(start.contains(QStringLiteral("Pierwsze kroki: gdzie są dane")), qPrintable(start));
    QHelpContentModel *contents = helpEngine()->contentModel();
    // The contents model is filled in the background, so its rows are waited for. A single top
    // entry means that one manual is registered, not both languages side by side.
    QTRY_COMPARE(contents->rowCount(), 1);
    const QModelIndex top = contents->index(0, 0);
    QTRY_VERIFY(contents->rowCount(top) > 0);
    QCOMPARE(contents->data(contents->index(0, 0, top), Qt::DisplayRole).toString(),
             QStringLiteral("Pierwsze kroki"));

    // The keyword index: a Polish word, Enter opens its page.
    auto *filter = w->findChild<QLineEdit *>(QStringLiteral("HelpIndexFilter"));
    QVERIFY(filter);
    w->panes()->setCurrentIndex(1);
    QTest::keyClicks(filter, QStringLiteral("odtwarzanie"));
    // The index is also built in the background. Enter acts on the listed keywords, so it must not
    // be pressed before there are any.
    QTRY_VERIFY(w->findChild<QAbstractItemView *>(QStringLiteral("HelpIndex"))->model()->rowCount() > 0);
    QTest::keyClick(filter, Qt::Key_Return);
    QTRY_COMPARE(languagePage(w->browser()->source()), QStringLiteral("pl/backup.html"));
    QVERIFY(w->browser()->toPlainText().contains(QStringLiteral("Odtwarzanie kopii zapasowej")));

    // Full-text search: a word with Polish letters.
    QHelpSearchEngine *search = helpEngine()->searchEngine();
    // The spy is connected before indexing starts, so the finishing signal cannot be missed.
    // Searching before the index is complete could miss pages.
    QSignalSpy indexed(search, &QHelpSearchEngine::indexingFinished);
    search->reindexDocumentation();
    QVERIFY(indexed.wait(60000));
    QSignalSpy found(search, &QHelpSearchEngine::searchingFinished);
    search->search(QStringLiteral("odświeżanie"));
    QVERIFY(found.wait(30000));
    QStringList files;
    for (const QHelpSearchResult &r : search->searchResults(0, search->searchResultCount()))
        files << languagePage(r.url());
    QVERIFY2(files.contains(QStringLiteral("pl/refresh.html")), qPrintable(files.join(QLatin1Char(' '))));
    // An English page would appear here without the "pl/" prefix, which would mean the other
    // manual had been indexed as well.
    QVERIFY2(!files.contains(QStringLiteral("refresh.html")), qPrintable(files.join(QLatin1Char(' '))));
    w->close();

    // About: the Polish page with the versions in use.
    QString about;
    // The action blocks while the box is modal, so the second function inspects and closes it from
    // inside that wait.
    QVERIFY(answerModal([&] { c.main->action(QStringLiteral("acHelpAbout"))->trigger(); },
                        [&](QWidget &dialog) {
                            auto *box = qobject_cast<TfrmAbout *>(&dialog);
                            // QVERIFY would not compile here: on failure it returns without a
                            // value, and this lambda returns a bool.
                            QX_VERIFY(box && box->FHelpWindow);
                            // The text is copied while the box is open, because the page is
                            // destroyed when the box closes.
                            about = box->FHelpWindow->toPlainText();
                            return clickButton(*box, QStringLiteral("btnCancel"));
                        }));
    QVERIFY2(about.contains(QStringLiteral("O programie Tastrel Pro Server")), qPrintable(about));
    QVERIFY2(about.contains(QStringLiteral("Tastrel Pro Server, wersja 2.0")), qPrintable(about));
    // Both version strings come from the libraries loaded at run time, so the expected text needs
    // no change when a library is upgraded.
    QVERIFY2(about.contains(QStringLiteral("Program zbudowano z użyciem Qt %1, SQLite %2 i zlib")
                                .arg(QLatin1String(qVersion()), QLatin1String(sqlite3_libversion()))),
             qPrintable(about));
    QVERIFY(!about.contains(QLatin1Char('@')));

    // A message's Help button: the Polish page of its context.
    QString page;
    QVERIFY(answerModal(
        [] { MsgDlg(QStringLiteral("Text"), mtInformation, buttonBit(mbdOK) | buttonBit(mbdHelp), 1005); },
        [&](QWidget &form) {
            QX_VERIFY(clickButton(form, QStringLiteral("Help")));
            // If no help window appeared, page stays empty and the comparison after the dialog
            // fails, instead of a null pointer being used here.
            if (HelpWindow::instance()) page = languagePage(HelpWindow::instance()->browser()->source());
            return clickButton(form, QStringLiteral("OK"));
        }));
    QCOMPARE(page, QStringLiteral("pl/about.html"));
    HelpWindow::instance()->close();

    // Back in English, F1 in the console opens the English manual again.
    c.env.setUser(QStringLiteral("Options"), QStringLiteral("Language"), QStringLiteral("en"));
    c.main->activateWindow();
    // Qt matches window shortcuts in the active window, and other windows have been opened since
    // the last F1, so the console must be in front again before the key is sent.
    QVERIFY(QTest::qWaitForWindowActive(c.main.get()));
    QTest::keyClick(c.main.get(), Qt::Key_F1);
    QTRY_VERIFY(HelpWindow::instance() && HelpWindow::instance()->isVisible());
    QCOMPARE(languagePage(HelpWindow::instance()->browser()->source()), QStringLiteral("index.html"));
    QVERIFY(HelpWindow::instance()->browser()->toPlainText().contains(QStringLiteral("Getting started")));
    HelpWindow::instance()->close();
    QVERIFY2(messages.texts.isEmpty(), qPrintable(messages.texts.join(QLatin1Char('\n'))));
}

void TestHelp::polishHelpFallsBackToEnglish()
{
    // Only the English manual is there: Polish users get it.
    QTemporaryDir dir;
    const QString english = dir.filePath(QStringLiteral("qxmanager.qch"));
    // A real manual is copied because this file is opened and shown, unlike the one-byte files of
    // the lookup test.
    QVERIFY(QFile::copy(BuiltHelp, english));
    useHelpFile(english);
    ConsoleFixture c(QString{});
    c.env.setUser(QStringLiteral("Options"), QStringLiteral("Language"), QStringLiteral("pl"));
    // The name resolves to the English file although the language is Polish, as the folder holds
    // no Polish one.
    QCOMPARE(HelpFileName(), english);
    QTest::keyClick(c.main.get(), Qt::Key_F1);
    QTRY_VERIFY(HelpWindow::instance() && HelpWindow::instance()->isVisible());
    QCOMPARE(languagePage(HelpWindow::instance()->browser()->source()), QStringLiteral("index.html"));
    QVERIFY(HelpWindow::instance()->browser()->toPlainText().contains(QStringLiteral("Getting started")));
    HelpWindow::instance()->close();
}

void TestHelp::aboutBoxLayoutAndPage()
{
    // Must exist before the box is created: the box's constructor already reports a missing help
    // file, as missingHelpFile shows.
    MessageRecorder messages(ui::mbOK);
    auto *box = new TfrmAbout;
    QVERIFY2(messages.texts.isEmpty(), qPrintable(messages.texts.join(QLatin1Char('\n'))));
    QPointer<TfrmAbout> guard(box);
    QCOMPARE(box->windowTitle(), QStringLiteral("Porada Dnia"));
    QCOMPARE(box->size(), QSize(443, 333));
    // Equal minimum and maximum sizes mean that the user cannot resize the box.
    QCOMPARE(box->minimumSize(), box->maximumSize());
    QCOMPARE(box->HelpPanel->geometry(), QRect(8, 8, 425, 281));
    QCOMPARE(box->Bevel1->geometry().top(), 296);
    QCOMPARE(box->Bevel1->geometry().width(), 441);
    QCOMPARE(box->btnCancel->geometry(), QRect(360, 304, 75, 25));
    QCOMPARE(box->btnCancel->text(), QStringLiteral("OK"));
    // Shown before the resize check below, since Qt holds back resize events for hidden widgets
    // and the page would not follow the panel.
    box->show();
    QVERIFY(box->FHelpWindow);
    // The page fills the panel and follows its size.
    QCOMPARE(box->FHelpWindow->geometry(), box->HelpPanel->contentsRect());
    box->HelpPanel->resize(300, 200);
    QCOMPARE(box->FHelpWindow->geometry(), box->HelpPanel->contentsRect());
    const QString text = box->FHelpWindow->toPlainText();
    QVERIFY2(text.contains(QStringLiteral("Tastrel Pro Server, version 2.0")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Qt %1").arg(QLatin1String(qVersion()))), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("SQLite %1").arg(QLatin1String(sqlite3_libversion()))),
             qPrintable(text));
    QVERIFY(!text.contains(QLatin1Char('@')));
    box->close();
    // The box deletes itself after closing, but not until the event loop runs, so the guard is
    // waited for and not checked at once.
    QTRY_VERIFY(guard.isNull());
}

void TestHelp::aboutBoxClosesItsPage_data()
{
    QTest::addColumn<bool>("byButton");
    QTest::newRow("OK") << true;
    QTest::newRow("close box") << false;
}

// Checks that both ways out of the modal box, its button and its close box, destroy the page and
// then the box.
void TestHelp::aboutBoxClosesItsPage()
{
    QFETCH(bool, byButton);
    QPointer<TfrmAbout> box = new TfrmAbout;
    QPointer<HelpBrowser> page;
    QVERIFY(answerModal([&] { box->exec(); },
                        [&](QWidget &) {
                            page = box->FHelpWindow;
                            QX_VERIFY(page);
                            if (byButton) return clickButton(*box, QStringLiteral("btnCancel"));
                            box->close();
                            return true;
                        }));
    // The page must already be gone when the modal call is over, while the box itself may be
    // deleted a little later, hence the wait on the next line.
    QVERIFY(page.isNull());
    QTRY_VERIFY(box.isNull());
}

void TestHelp::missingHelpFile()
{
    QTemporaryDir dir;
    // The "gone" subfolder is never created, so neither the file nor its folder exists.
    const QString missing = dir.filePath(QStringLiteral("gone/qxmanager.qch"));
    useHelpFile(missing);
    MessageRecorder messages(ui::mbOK);
    {
        auto *box = new TfrmAbout;
        // Creating the box is enough to raise the message; it is not shown first. Comparing the
        // whole list also proves that it is raised just once.
        QCOMPARE(messages.texts, QStringList{QStringLiteral("Help file not found\n") + missing});
        box->close();
    }
    HelpWindow *w = HelpWindow::showHelp();
    // The help window puts the same text in its page, so the user can read it there without a
    // message box.
    QCOMPARE(w->browser()->toPlainText(), QStringLiteral("Help file not found\n") + missing);
    w->close();
}

void TestHelp::helpWindowContentsIndexAndSearch()
{
    HelpWindow *w = HelpWindow::showHelp();
    QVERIFY(w->isVisible());
    QCOMPARE(pageFile(w->browser()->source()), QStringLiteral("index.html"));
    QVERIFY(w->browser()->toPlainText().contains(QStringLiteral("Getting started")));
    // One window: a second command brings the same one to the context's page.
    QCOMPARE(HelpWindow::showHelp(1005), w);
    QCOMPARE(pageFile(w->browser()->source()), QStringLiteral("about.html"));
    // Both commands belong to one browsing history, so going back from the About page returns to
    // the start page.
    w->browser()->backward();
    QCOMPARE(pageFile(w->browser()->source()), QStringLiteral("index.html"));

    // The keyword index: typing narrows it, Enter opens the page.
    auto *filter = w->findChild<QLineEdit *>(QStringLiteral("HelpIndexFilter"));
    QVERIFY(filter);
    w->panes()->setCurrentIndex(1);
    QTest::keyClicks(filter, QStringLiteral("restore"));
    QTRY_VERIFY(w->findChild<QAbstractItemView *>(QStringLiteral("HelpIndex"))->model()->rowCount() > 0);
    QTest::keyClick(filter, Qt::Key_Return);
    QTRY_COMPARE(pageFile(w->browser()->source()), QStringLiteral("backup.html"));

    // Full-text search: the pages that hold the word.
    QHelpSearchEngine *search = helpEngine()->searchEngine();
    QSignalSpy indexed(search, &QHelpSearchEngine::indexingFinished);
    search->reindexDocumentation();
    QVERIFY(indexed.wait(60000));
    QSignalSpy found(search, &QHelpSearchEngine::searchingFinished);
    search->search(QStringLiteral("backup"));
    QVERIFY(found.wait(30000));
    QVERIFY(search->searchResultCount() > 0);
    QStringList files;
    for (const QHelpSearchResult &r : search->searchResults(0, search->searchResultCount()))
        files << pageFile(r.url());
    QVERIFY2(files.contains(QStringLiteral("backup.html")), qPrintable(files.join(QLatin1Char(' '))));
    // Closed, it is hidden and comes back as it was.
    w->close();
    QVERIFY(!w->isVisible());
    // Getting the same pointer back proves that closing hides the window and does not delete it.
    QCOMPARE(HelpWindow::showHelp(), w);
}

void TestHelp::commandsFromTheMenu()
{
    ConsoleFixture c(QString{});
    MessageRecorder messages(ui::mbOK);
    UrlCatcher catcher;
    // Takes over https addresses for the whole process, so no real browser is started.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    c.main->action(QStringLiteral("acHelpHomePage"))->trigger();
    QCOMPARE(catcher.urls, QList<QUrl>{QUrl(QStringLiteral("https://www.vornelsoft.com/"))});
    // The second trigger must pick up the new address without a restart, so the setting is read
    // when the command runs.
    c.env.setUser(QStringLiteral("Options"), QStringLiteral("HomePage"),
                  QStringLiteral("https://example.org/qx"));
    c.main->action(QStringLiteral("acHelpHomePage"))->trigger();
    QCOMPARE(catcher.urls.last(), QUrl(QStringLiteral("https://example.org/qx")));
    // The handler is removed here because catcher is local, and because homePageWithoutBrowser
    // depends on https having no handler.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));

    // F1 opens the help window; it outlives nothing it belongs to.
    QTest::keyClick(c.main.get(), Qt::Key_F1);
    QTRY_VERIFY(HelpWindow::instance() && HelpWindow::instance()->isVisible());
    // Opened from the console, the window has no parent, unlike the case in helpButtonOfAMessage,
    // where it belongs to the message while that is open.
    QVERIFY(!HelpWindow::instance()->parent());
    HelpWindow::instance()->close();

    // About from the menu: modal, closed here by its button.
    // Setting up the help engine may run events before the box is shown: wait for it to be there.
    QPointer<TfrmAbout> seen;
    QVERIFY(answerModal([&] { c.main->action(QStringLiteral("acHelpAbout"))->trigger(); },
                        [&](QWidget &dialog) {
                            seen = qobject_cast<TfrmAbout *>(&dialog);
                            QX_VERIFY(seen);
                            return clickButton(*seen, QStringLiteral("btnCancel"));
                        }));
    QTRY_VERIFY(seen.isNull());
    QVERIFY2(messages.texts.isEmpty(), qPrintable(messages.texts.join(QLatin1Char('\n'))));
}

void TestHelp::homePageWithoutBrowser_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("address");
    // An empty setting tells the test to leave the option unset, which brings out the built-in
    // address.
    QTest::newRow("default address") << QString() << "https://www.vornelsoft.com/";
    QTest::newRow("address from the settings") << "https://example.org/qx"
                                               << "https://example.org/qx";
}

void TestHelp::homePageWithoutBrowser()
{
    // Offscreen, as on a machine without a browser, the desktop cannot open an address.
    QFETCH(QString, setting);
    QFETCH(QString, address);
    ConsoleFixture c(QString{});
    if (!setting.isEmpty()) c.env.setUser(QStringLiteral("Options"), QStringLiteral("HomePage"), setting);
    MessageRecorder messages(ui::mbOK);
    c.main->action(QStringLiteral("acHelpHomePage"))->trigger();
    // A failed attempt must give one message, and it must name the address so that the user can
    // open it by hand.
    QCOMPARE(messages.texts.size(), 1);
    QVERIFY2(messages.texts[0].contains(address), qPrintable(messages.texts[0]));
}

// The rows pair the two ways to open help with two ways to leave the program, so each way is used
// once.
void TestHelp::exitClosesHelp_data()
{
    QTest::addColumn<bool>("byKey");
    QTest::addColumn<bool>("byExit");
    QTest::newRow("F1, then File > Exit") << true << true;
    QTest::newRow("Help Index, then the close box") << false << false;
}

void TestHelp::exitClosesHelp()
{
    QFETCH(bool, byKey);
    QFETCH(bool, byExit);
    ConsoleFixture c(QString{});
    if (byKey)
        QTest::keyClick(c.main.get(), Qt::Key_F1);
    else
        c.main->action(QStringLiteral("acHelpHelp"))->trigger();
    QTRY_VERIFY(HelpWindow::instance() && HelpWindow::instance()->isVisible());
    if (byExit)
        c.main->action(QStringLiteral("acExit"))->trigger();
    else
        c.main->close();
    // No window is left on screen: the program ends with its main window.
    QStringList shown;
    // The fixture still holds the main window, so existence proves nothing and visibility is
    // tested. Names and titles are collected so that a failure tells which window stayed open.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible()) shown << w->objectName() + QLatin1Char('/') + w->windowTitle();
    QCOMPARE(shown, QStringList{});
}

void TestHelp::helpButtonOfAMessage()
{
    // The message is modal: the help it opens is usable beside it, and stays once it is answered.
    QPointer<HelpWindow> help;
    bool usable = false;
    int answered = -1;
    QVERIFY(answerModal(
        [&] {
            answered =
                MsgDlg(QStringLiteral("Text"), mtInformation, buttonBit(mbdOK) | buttonBit(mbdHelp), 1005);
        },
        [&](QWidget &form) {
            QX_VERIFY(clickButton(form, QStringLiteral("Help")));
            help = HelpWindow::instance();
            // Being a child of the message is what makes the help usable: a modal dialog blocks
            // other windows but not its own children.
            usable = help && help->isVisible() && help->parentWidget() == &form &&
                     pageFile(help->browser()->source()) == QLatin1String("about.html");
            return clickButton(form, QStringLiteral("OK"));
        }));
    QCOMPARE(answered, int(mrOk));
    QVERIFY(usable);
    // The window has to leave the message before the message is destroyed, and changing a window's
    // parent hides it, so the test waits until it is visible again.
    QTRY_VERIFY(help && help->isVisible());
    QVERIFY(!help->parentWidget());
    help->close();
}

int main(int argc, char **argv)
{
    // The tests create widgets, so the application object must exist before they run and outlive
    // them. It is the program's own class, which is why main is written out here and not generated
    // by a Qt Test macro.
    QxApplication app(argc, argv);
    TestHelp t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_help.moc"
