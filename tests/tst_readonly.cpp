// A data directory that cannot be written: the console and the tools browse and export it, and
// nothing tries to write there.
#include "app/MainWindow.h"
#include "data/DataModule.h"
#include "platform/lists/MessageBox.h"
#include "platform/ui/FileDialog.h"
#include "support/OptionsForm.h"
#include "tests/TestSupport.h"
#include "views/GroupsForm.h"

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {
// A student whose sex the console would normalise on a database it may write.
const char *const Classroom = R"(
INSERT INTO "group" (ID_GROUP, NAME) VALUES (1, 'Nauczyciele'), (2, 'Klasa 1a');
INSERT INTO student (ID_STUDENT, ID_GROUP, NAME, SEX) VALUES (1, 2, 'Anna Nowak', 'K'), (2, 2, 'Jan Kowalski', 'M');
INSERT INTO config VALUES ('id_group', '2');
)";
} // namespace

class TestReadOnly : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void consoleBrowsesAndExports();
    void toolsReadOnly();
};

void TestReadOnly::initTestCase()
{
    if (testOnServer()) QSKIP("a data directory's own condition");
    if (geteuid() != 0) QSKIP("only root can make a folder read-only for root");
}

void TestReadOnly::consoleBrowsesAndExports()
{
    // The folder is writable again before the console's folder goes.
    std::optional<ConsoleFixture> console;
    std::unique_ptr<ReadOnlyFolder> readOnly;
    QByteArray before;
    console.emplace(QString::fromUtf8(Classroom), QString(), false, [&](TestEnvironment &env) {
        before = readFile(env.dataDir() + QStringLiteral("/qx.db"));
        readOnly = std::make_unique<ReadOnlyFolder>(env.dataDir());
    });
    ConsoleFixture &c = *console;
    QVERIFY(readOnly->ok());
    QVERIFY(DM->readOnly());
    // Started and browsing, on the stored active group, with the state said in the status bar.
    QCOMPARE(DM->tbGroup.fieldValue(QStringLiteral("NAME")).toString(), QStringLiteral("Klasa 1a"));
    QCOMPARE(DM->tbStudent.recordCount(), 2);
    auto *state = c.main->StatusBar1->findChild<QLabel *>(QStringLiteral("lblReadOnly"));
    QVERIFY(state && state->isVisible());
    QVERIFY(state->text().contains(QStringLiteral("read-only")));
    // Edit mode and every writing command stay off, from the tool bar as from the menu.
    GroupsForm->tvGroups->tree()->setFocus();
    QTRY_VERIFY(GroupsForm->GroupsGrid->isAncestorOf(QApplication::focusWidget()));
    c.main->ActionList->updateActions();
    for (const char *name : {"acStudentsEditMode", "acAddGroup", "acRemoveGroup", "acAddStudent",
                             "acActiveGroup", "acImportStudents", "acRestore"})
        QVERIFY2(!c.main->action(QString::fromLatin1(name))->isEnabled(), name);
    QTest::mouseClick(toolButton(*c.main, "acStudentsEditMode"), Qt::LeftButton);
    QVERIFY(!c.main->action(QStringLiteral("acStudentsEditMode"))->isChecked());
    // The workstations' rules are shown, not changed; OK still saves the user's own settings.
    {
        TOptionsForm options;
        QVERIFY(!options.findChild<QGroupBox *>(QStringLiteral("GroupBox1"))->isEnabled());
        options.ButtonOKClick();
    }
    // A list is exported as on any database: the groups list, which has the focus.
    QTemporaryDir out;
    const ui::FileHandler old =
        ui::setFileHandler([&](ui::FileRequest &) { return out.filePath(QStringLiteral("groups.txt")); });
    MessageRecorder messages(ui::mbOK);
    QTest::mouseClick(toolButton(*c.main, "acExportToText"), Qt::LeftButton);
    ui::setFileHandler(old);
    QCOMPARE(messages.texts, QStringList());
    QVERIFY(readFile(out.filePath(QStringLiteral("groups.txt"))).contains("Klasa 1a"));
    // Nothing was written: not even the active group or the sex normalisation.
    QCOMPARE(readFile(c.env.dataDir() + QStringLiteral("/qx.db")), before);
}

void TestReadOnly::toolsReadOnly()
{
    TestEnvironment env;
    env.createDatabase();
    QVERIFY(env.sql(QString::fromUtf8(Classroom)));
    const QString db = env.dataDir() + QStringLiteral("/qx.db");
    const QByteArray before = readFile(db);
    // A program folder without the course file: the groups list needs none.
    QTemporaryDir bin;
    const QString admin = bin.filePath(QStringLiteral("qxadmin"));
    QVERIFY(QFile::copy(qEnvironmentVariable("QXADMIN"), admin));
    QVERIFY(QFile::setPermissions(admin, QFile::ReadOwner | QFile::ExeOwner));
    QVERIFY(!QFile::exists(bin.filePath(QStringLiteral("scenario.zlb"))));
    qputenv("QXADMIN_COPY", QFile::encodeName(admin));
    ReadOnlyFolder readOnly(env.dataDir());
    QVERIFY(readOnly.ok());
    QTemporaryDir out;
    for (const char *list : {"groups", "students", "history"}) {
        const QString file = out.filePath(QString::fromLatin1(list) + QStringLiteral(".txt"));
        const ToolRun r = runTool("QXADMIN_COPY", {"export", env.dataDir(), QString::fromLatin1(list), file});
        QVERIFY2(r.code == 0, r.err.constData());
    }
    QVERIFY(readFile(out.filePath(QStringLiteral("groups.txt"))).contains("name\tdate\tnumber of students"));
    QVERIFY(readFile(out.filePath(QStringLiteral("students.txt"))).contains("Anna Nowak"));
    const ToolRun r = runTool("QXADMIN_COPY", {"check", env.dataDir()});
    QVERIFY2(r.code == 0, r.err.constData());
    QCOMPARE(readFile(db), before);
}

QTEST_MAIN(TestReadOnly)
#include "tst_readonly.moc"
