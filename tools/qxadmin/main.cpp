// qxadmin: the console's own data operations without a display, for administrators and scheduled
// tasks. Exit status 0 only on success; 1 when the operation failed; 2 for wrong arguments.
#include "archive/ZLBArchive.h"
#include "common/Console.h"
#include "common/FileOps.h"
#include "common/NumericLocale.h"
#include "common/OutputFile.h"
#include "common/Paths.h"
#include "common/TimeZone.h"
#include "data/Backup.h"
#include "data/DataModule.h"
#include "data/Lists.h"
#include "data/PrgReg.h"
#include "data/Roster.h"
#include "platform/db/Connection.h"
#include "platform/db/DisplayFormat.h"
#include "platform/db/ErrorText.h"
#include "platform/lists/MessageBox.h"
#include "platform/lists/ModelExport.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <csignal>
#ifdef Q_OS_UNIX
#include <pthread.h>
#endif
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

namespace {
const QString RestoreQuestion = QStringLiteral(
    "Recovering data from the backup copy will cause all present data to bw lost. Do you want to continue?");

int error(const QString &msg)
{
    std::fprintf(stderr, "%sqxadmin: %s\n", isTerminal(stderr) ? "\r\033[K" : "", qPrintable(msg));
    return 1;
}

// Where a verb says what it did: on stderr when its output went into a pipe or a device, which
// may be the standard output itself.
FILE *reportTo(const QString &target)
{
    return isSpecialFile(localPath(target)) ? stderr : stdout;
}

// Ctrl+C or a scheduler's stop asks the operation to stop cleanly, its working files removed.
std::atomic<bool> stopRequested{false};

// The first signal asks; a second ends the program at once, whatever it is waiting for.
void requestStop(int sig)
{
    stopRequested = true;
    std::signal(sig, SIG_DFL);
}

// On a terminal, one progress line that rewrites itself.
BackupProgress terminalProgress()
{
    BackupProgress p;
    p.cancel = &stopRequested;
    if (!isTerminal(stderr)) return p;
    auto last = std::make_shared<QString>();
    p.report = [last](const QString &stage, int percent) {
        const QString line = QStringLiteral("%1 %2%").arg(stage).arg(percent, 3);
        if (line == *last) return;
        *last = line;
        std::fprintf(stderr, "\r\033[K%s", qPrintable(line));
        std::fflush(stderr);
    };
    return p;
}

void endProgress()
{
    if (isTerminal(stderr)) std::fprintf(stderr, "\r\033[K");
}

// A database on a server, given by --engine postgresql --connection STRING in place of DATA_DIR.
std::optional<db::Location> server;

struct Args {
    QCommandLineParser parser;
    QStringList positional;
    // False when the arguments do not fit; the message is already out. On a server, DATA_DIR (at
    // dataDirAt) is not given and stands empty.
    bool parse(const QStringList &argv, const QString &description, const QString &syntax, int min, int max,
               int dataDirAt)
    {
        parser.setApplicationDescription(description +
                                         QStringLiteral(" On a PostgreSQL server, --engine postgresql "
                                                        "--connection STRING stands for DATA_DIR."));
        parser.addHelpOption();
        parser.addPositionalArgument(QStringLiteral("args"), syntax);
        parser.process(argv);
        positional = parser.positionalArguments();
        if (server) {
            if (positional.size() >= dataDirAt) positional.insert(dataDirAt, QString());
        }
        if (positional.size() < min || positional.size() > max) {
            std::fprintf(stderr, "qxadmin: wrong arguments; see qxadmin %s --help\n",
                         qPrintable(argv.value(0)));
            return false;
        }
        return true;
    }
};

// What killed restores left in the data folder, for the administrator: a restore removes it.
void tellAbandoned(const QString &dataDir)
{
    for (const fileops::WorkingFile &f : fileops::abandonedWorkingFiles(localPath(dataDir)))
        std::fprintf(stderr, "qxadmin: left by a stopped restore, held by no program: %s (%lld MB)\n",
                     qPrintable(QDir::toNativeSeparators(f.path)),
                     qlonglong((f.bytes + (1 << 20) - 1) >> 20));
}

int backup(const QStringList &argv)
{
    Args a;
    if (!a.parse(argv,
                 QStringLiteral(
                     "Writes a backup of the data directory's database. FILE defaults to a "
                     "qx_DATE_TIME.qxd in the folder Backup beside the program (installed: in the user's "
                     "qxmanager data folder)."),
                 QStringLiteral("DATA_DIR [FILE]"), 1, 2, 0))
        return 2;
    QString file = a.positional.value(1);
    if (file.isEmpty()) {
        const QString folder = localPath(backupFolder());
        if (!fileops::makePrivateFolder(folder))
            return error(QStringLiteral("cannot create the folder %1").arg(folder));
        file = QDir(folder).filePath(MakeBackupFileName());
    }
    FILE *say = reportTo(file);
    if (server) {
        const qint64 rows = backupDatabase(*server, file, terminalProgress()).rows;
        endProgress();
        std::fprintf(say, "backup written: %s (%lld rows copied from one snapshot of the server)\n",
                     qPrintable(QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath())),
                     qlonglong(rows));
        return 0;
    }
    tellAbandoned(a.positional[0]);
    const SnapshotStats s = backupDatabase(a.positional[0], file, terminalProgress());
    endProgress();
    std::fprintf(say,
                 "backup written: %s (%lld pages copied in %d steps, %d fresh starts; the longest step kept "
                 "writers waiting %lld ms)\n",
                 qPrintable(QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath())), qlonglong(s.pages),
                 s.steps, s.restarts, qlonglong(s.longestHoldMs));
    if (say == stdout)
        for (const QString &stale : TZLBArchive::StaleTempFiles(file))
            std::printf("stale temporary file, over a day old: %s\n",
                        qPrintable(QDir::toNativeSeparators(stale)));
    return 0;
}

int restore(const QStringList &argv)
{
    Args a;
    const QCommandLineOption yes(QStringLiteral("yes"),
                                 QStringLiteral("do not ask before replacing the database"));
    a.parser.addOption(yes);
    if (!a.parse(argv,
                 QStringLiteral("Puts the database of a backup in place of the data directory's one, after "
                                "checking it whole; the replaced database stays as qx.db.bak. On a server, "
                                "every table's rows are replaced and the previous ones are not kept: a "
                                "backup taken first is the way back."),
                 QStringLiteral("FILE DATA_DIR"), 2, 2, 1))
        return 2;
    if (!a.parser.isSet(yes)) {
        if (!isTerminal(stdin))
            return error(
                QStringLiteral("restore replaces the database: give --yes when no one can be asked"));
        std::fprintf(stderr, "%s [y/N] ", qPrintable(RestoreQuestion));
        std::string answer;
        std::getline(std::cin, answer);
        if (answer.empty() || (answer[0] != 'y' && answer[0] != 'Y'))
            return error(QStringLiteral("nothing was changed"));
    }
    if (server)
        restoreDatabase(a.positional[0], *server, terminalProgress());
    else
        restoreDatabase(a.positional[0], a.positional[1], terminalProgress());
    endProgress();
    std::printf("restored %s into %s\n", qPrintable(QDir::toNativeSeparators(a.positional[0])),
                qPrintable(server ? server->describe() : QDir::toNativeSeparators(a.positional[1])));
    return 0;
}

int check(const QStringList &argv)
{
    Args a;
    if (!a.parse(argv,
                 QStringLiteral("Checks the data directory's database: its integrity and the tables and "
                                "columns of the shared schema."),
                 QStringLiteral("DATA_DIR"), 1, 1, 0))
        return 2;
    if (server) {
        const QStringList problems = checkSchema(*server);
        for (const QString &p : problems)
            error(p);
        if (!problems.isEmpty()) return 1;
        std::printf("%s is sound\n", qPrintable(server->describe()));
        return 0;
    }
    const QString file = QDir(localPath(a.positional[0])).filePath(QStringLiteral("qx.db"));
    for (const QString &own : {file, QDir(localPath(a.positional[0])).filePath(QStringLiteral("locks.lck"))})
        if (const QString why = fileops::unsafeFileReason(own); !why.isEmpty())
            return error(QStringLiteral("%1 %2, so it is not read").arg(own, why));
    if (!QFileInfo(file).isFile()) return error(QStringLiteral("there is no database %1").arg(file));
    tellAbandoned(a.positional[0]);
    // The check reads every page: it runs on a snapshot, so workstations are never held up by it.
    QTemporaryDir work;
    const QString copy = work.filePath(QStringLiteral("qx.db"));
    db::snapshotFile(file, copy, terminalProgress());
    endProgress();
    const QStringList problems = checkDatabase(copy, &stopRequested);
    if (stopRequested) Abort();
    for (const QString &p : problems)
        error(p);
    if (!problems.isEmpty()) return 1;
    for (const QString &missing : missingIndexes(copy))
        std::fprintf(stderr,
                     "qxadmin: warning: %s: the lists read more slowly; see the workstation contract\n",
                     qPrintable(missing));
    std::printf("%s is sound\n", qPrintable(QDir::toNativeSeparators(file)));
    return 0;
}

// The lists as the console shows them in a window of a usual size, 1000 pixels wide: each list is
// 998 wide inside its frame, less a scroll bar's width once it has more rows than it shows at once.
constexpr int ListWidth = 998;
constexpr int ScrollBarWidth = 14;

struct ExportedList {
    const char *name;
    const char *title;
    grid::ListDefinition (*definition)();
    db::DataSetModel TDM::*data;
    // Rows shown without scrolling in the usual font: the group editor's upper pane shows 10, a
    // tab 36, Results 34 above its footer.
    int rowsShown;
};

const ExportedList ExportedLists[] = {{"groups", "Groups", lists::groups, &TDM::dsGroup, 10},
                                      {"students", "Students", lists::students, &TDM::dsAllStudents, 36},
                                      {"sessions", "Sessions", lists::sessions, &TDM::dsSessions, 36},
                                      {"results", "Results", lists::results, &TDM::dsAllResults, 34},
                                      {"history", "History", lists::history, &TDM::dsAllPractices, 36}};

// Whether the command is an export into a PDF report, which is painted with the system's fonts and
// so needs a display of some kind (never shown). Its file is the last of the export's arguments.
bool exportsReport(int argc, char **argv)
{
    if (argc < 2 || std::strcmp(argv[1], "export") != 0) return false;
    QString file;
    for (int i = 2; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--engine") || arg == QLatin1String("--connection"))
            ++i; // its value follows
        else if (!arg.startsWith(QLatin1Char('-')))
            file = arg;
    }
    return QFileInfo(file).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0;
}

int exportList(const QStringList &argv)
{
    Args a;
    if (!a.parse(argv,
                 QStringLiteral("Writes a list of the data directory's database to FILE as the console's "
                                "Export commands do, in the list's own grouping and order. LIST is one "
                                "of groups, students, sessions, results, history; FILE's extension "
                                "chooses the format: .html or .htm, .xml, .xls, .xlsx, .pdf, and text "
                                "for any other."),
                 QStringLiteral("DATA_DIR LIST FILE"), 3, 3, 0))
        return 2;
    const ExportedList *list = nullptr;
    for (const ExportedList &l : ExportedLists)
        if (a.positional[1] == QLatin1String(l.name)) list = &l;
    if (!list) {
        std::fprintf(stderr, "qxadmin: unknown list '%s': groups, students, sessions, results or history\n",
                     qPrintable(a.positional[1]));
        return 2;
    }
    const QString dir = QDir(localPath(a.positional[0])).absolutePath();
    if (!server && !QFileInfo(QDir(dir).filePath(QStringLiteral("qx.db"))).isFile())
        return error(
            QStringLiteral("there is no database %1").arg(QDir(dir).filePath(QStringLiteral("qx.db"))));
    // No one can answer a message here: it goes to the error output, with the box's first answer.
    ui::setMessageHandler([](const ui::MessageRequest &r) {
        error(r.text);
        for (int b : {ui::mbOK, ui::mbYes, ui::mbNo, ui::mbCancel})
            if (r.buttons & b) return b;
        return int(ui::mbOK);
    });
    // A report of any length is written as asked: no one is here to be asked or shown its pages.
    grid::setExportProgress([](const QString &) { return std::unique_ptr<grid::ExportProgress>(); });
    createRegistryObjects();
    DM = new TDM;
    DM->dbMain.beforeConnect = [dir](db::Database &d) {
        if (server)
            d.setLocation(*server);
        else
            d.setLocation(db::Location::inDirectory(dir));
    };
    DM->setBackgroundLoading(false);
    // An export only reads: a read-only folder or file serves as well, and nothing is written.
    DM->dbMain.openReadOnly = true;
    DM->DataModuleCreate();
    // Refused, it said why; an empty list would pass for one read.
    if (DM->databaseRefused()) return 1;
    // The list's rows as its view would show them, from the data module's data set, with no view.
    const grid::ListDefinition definition = list->definition();
    grid::GridModel model;
    model.setSource(&(DM->*list->data));
    grid::applyList(model, definition);
    const int width = model.rowCount() > list->rowsShown ? ListWidth - ScrollBarWidth : ListWidth;
    const QString file = a.positional[2];
    grid::ExportTable table = grid::exportTable(model, definition, QString::fromLatin1(list->title), width);
    table.rows.setCancel(&stopRequested);
    const grid::ExportNotes notes = grid::exportToFile(table, *grid::writerForFile(file), file);
    std::fprintf(reportTo(file), "%s: %zu lines written to %s\n", list->name, table.rows.size(),
                 qPrintable(QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath())));
    if (const QString split = grid::sheetsRemark(notes); !split.isEmpty())
        std::fprintf(reportTo(file), "%s: %s\n", list->name, qPrintable(split));
    if (const QString cut = grid::cutRemark(notes); !cut.isEmpty())
        std::fprintf(stderr, "qxadmin: warning: %s\n", qPrintable(cut));
    return 0;
}

// Text from a file as it may go to a terminal: control characters, which could move the cursor or
// clear the screen, are shown as escapes, and a backslash doubled so that none is taken for one.
QString visible(const QString &text)
{
    QString out;
    for (QChar c : text) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c.category() == QChar::Other_Control) // all of them below U+00A0
            out += QStringLiteral("\\x") +
                   QString::number(c.unicode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else if (db::isDisguising(c.unicode()))
            out += QStringLiteral("\\u") +
                   QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString rowCount(int n)
{
    return n == 1 ? QStringLiteral("1 row") : QStringLiteral("%1 rows").arg(n);
}

// What an import was asked to do, its options as given: they are checked once the list is read.
struct ImportRequest {
    QString dataDir;
    int idGroup = 0;
    QString file;
    bool skipBad = false;
    std::optional<QString> encoding, separator, header;
};

// Reads the import's arguments into the request; a status to end with when they do not fit (the
// message is out), else 0.
int readImportArguments(const QStringList &argv, ImportRequest &request)
{
    Args a;
    const QCommandLineOption skipBad(QStringLiteral("skip-bad"),
                                     QStringLiteral("add the good rows even when others are refused"));
    const QCommandLineOption encoding(QStringLiteral("encoding"),
                                      QStringLiteral("the file's encoding when it is not the one found: "
                                                     "utf-8, utf-16le, utf-16be or windows-1250"),
                                      QStringLiteral("NAME"));
    const QCommandLineOption separator(QStringLiteral("separator"),
                                       QStringLiteral("the separator when it is not the one found: comma, "
                                                      "semicolon or tab"),
                                       QStringLiteral("NAME"));
    const QCommandLineOption header(QStringLiteral("header"),
                                    QStringLiteral("whether the first line is a header, when it is not "
                                                   "found so: yes or no"),
                                    QStringLiteral("yes|no"));
    a.parser.addOption(skipBad);
    a.parser.addOption(encoding);
    a.parser.addOption(separator);
    a.parser.addOption(header);
    if (!a.parse(argv,
                 QStringLiteral("Adds the students of a class list to a group: a comma, semicolon or tab "
                                "separated text file, one student a line, with the name and optionally the "
                                "sex (M/F, K/M, male/female, he/she, on/ona). Columns are taken by a header "
                                "row's names (name, imię, nazwisko, sex, płeć...), else the first two. When "
                                "any row is refused nothing is added, unless --skip-bad is given."),
                 QStringLiteral("DATA_DIR GROUP_ID FILE"), 3, 3, 0))
        return 2;
    bool ok = false;
    request.idGroup = a.positional[1].toInt(&ok);
    if (!ok) return error(QStringLiteral("GROUP_ID must be a group's number, not '%1'").arg(a.positional[1]));
    request.dataDir = a.positional[0];
    request.file = a.positional[2];
    request.skipBad = a.parser.isSet(skipBad);
    for (const auto &[option, value] :
         {std::pair{&encoding, &request.encoding}, std::pair{&separator, &request.separator},
          std::pair{&header, &request.header}})
        if (a.parser.isSet(*option)) *value = a.parser.value(*option).toLower();
    return 0;
}

// Reads the class list as the options say; a status to end with when it cannot be read, else 0.
int readClassList(const ImportRequest &request, roster::Import &list)
{
    list = roster::Import::fromFile(request.file);
    if (request.encoding) {
        const std::pair<const char *, roster::Encoding> names[] = {
            {"utf-8", roster::Encoding::Utf8},
            {"utf-16le", roster::Encoding::Utf16LE},
            {"utf-16be", roster::Encoding::Utf16BE},
            {"windows-1250", roster::Encoding::Windows1250}};
        const auto *found = std::find_if(std::begin(names), std::end(names), [&](const auto &n) {
            return *request.encoding == QLatin1String(n.first);
        });
        if (found == std::end(names))
            return error(QStringLiteral("unknown encoding '%1'").arg(*request.encoding));
        list.setEncoding(found->second);
    }
    if (request.separator) {
        const std::pair<const char *, char> names[] = {{"comma", ','}, {"semicolon", ';'}, {"tab", '\t'}};
        const auto *found = std::find_if(std::begin(names), std::end(names), [&](const auto &n) {
            return *request.separator == QLatin1String(n.first);
        });
        if (found == std::end(names))
            return error(QStringLiteral("unknown separator '%1'").arg(*request.separator));
        list.setSeparator(QLatin1Char(found->second));
    }
    if (request.header) {
        if (*request.header != QLatin1String("yes") && *request.header != QLatin1String("no"))
            return error(QStringLiteral("--header takes yes or no"));
        roster::Columns columns = list.columns();
        columns.header = *request.header == QLatin1String("yes");
        list.setColumns(columns);
    }
    if (!list.error().isEmpty())
        return error(QStringLiteral("%1: %2%3")
                         .arg(request.file, list.error(),
                              list.undecodedLines().isEmpty()
                                  ? QString()
                                  : QStringLiteral(" --encoding NAME reads it in the one named.")));
    return 0;
}

// Points the database at the data directory or the server; a status to end with when there is no
// database, else 0.
int locateDatabase(const ImportRequest &request, db::Database &database)
{
    if (server) {
        database.setLocation(*server);
        return 0;
    }
    const QString dir = QDir(localPath(request.dataDir)).absolutePath();
    if (!QFileInfo(QDir(dir).filePath(QStringLiteral("qx.db"))).isFile())
        return error(
            QStringLiteral("there is no database %1").arg(QDir(dir).filePath(QStringLiteral("qx.db"))));
    database.setLocation(db::Location::inDirectory(dir));
    return 0;
}

// The group's name; none, with the message out, when there is no such group.
std::optional<QString> checkGroup(db::Database &database, int idGroup)
{
    if (database.scalar(QStringLiteral("select count(*) from \"group\" where id_group = ?"), {idGroup})
            .toLongLong() == 0) {
        error(QStringLiteral("there is no group %1").arg(idGroup));
        return std::nullopt;
    }
    return database.scalar(QStringLiteral("select name from \"group\" where id_group = ?"), {idGroup})
        .toString();
}

// The rows as the import would take them: each refused one is said with its line, and so is a list
// without a sex column; refused counts them.
QList<roster::Row> previewImport(db::Database &database, const ImportRequest &request,
                                 const roster::Import &list, int &refused)
{
    const QList<roster::Row> rows =
        roster::review(list.records(), list.columns(), roster::groupNames(database, request.idGroup));
    refused = 0;
    for (const roster::Row &r : rows) {
        if (!r.refused()) continue;
        ++refused;
        std::fprintf(stderr, "qxadmin: line %d: %s: %s\n", r.line,
                     qPrintable(visible(r.name.isEmpty() ? r.sexText : r.name)),
                     qPrintable(roster::statusText(r.status)));
    }
    if (list.columns().sex < 0)
        std::fprintf(stderr, "qxadmin: the list has no sex column: every student is added as he\n");
    return rows;
}

// What was added, and who another program put into the group meanwhile.
void reportImport(const ImportRequest &request, const QString &groupName, const QList<roster::Added> &ids,
                  const QStringList &arrived, int refused)
{
    for (const QString &name : arrived)
        std::fprintf(stderr, "qxadmin: %s: %s meanwhile\n", qPrintable(visible(name)),
                     qPrintable(roster::statusText(roster::Status::InGroup)));
    std::printf("%s added to group %d (%s)%s\n",
                qPrintable(ids.size() == 1 ? QStringLiteral("1 student")
                                           : QStringLiteral("%1 students").arg(ids.size())),
                request.idGroup, qPrintable(groupName),
                refused ? qPrintable(QStringLiteral("; %1 refused").arg(rowCount(refused))) : "");
}

int importStudents(const QStringList &argv)
{
    ImportRequest request;
    if (const int status = readImportArguments(argv, request)) return status;
    roster::Import list;
    if (const int status = readClassList(request, list)) return status;
    db::Session session;
    db::Database database(&session, QStringLiteral("qxadmin"));
    if (const int status = locateDatabase(request, database)) return status;
    db::Database::Use use(database);
    const std::optional<QString> groupName = checkGroup(database, request.idGroup);
    if (!groupName) return 1;
    int refused = 0;
    const QList<roster::Row> rows = previewImport(database, request, list, refused);
    if (refused > 0 && !request.skipBad)
        return error(QStringLiteral("%1 refused; nothing was added (--skip-bad adds the others)")
                         .arg(rowCount(refused)));
    QStringList arrived;
    const QList<roster::Added> ids = roster::addStudents(database, request.idGroup, rows, &arrived);
    reportImport(request, *groupName, ids, arrived, refused);
    return 0;
}

struct Verb {
    const char *name;
    const char *syntax;
    int (*run)(const QStringList &);
};

const Verb Verbs[] = {
    {"backup", "backup DATA_DIR [FILE]      write a backup of the database", backup},
    {"restore", "restore FILE DATA_DIR [--yes] put a backup's database in place", restore},
    {"check", "check DATA_DIR              integrity and schema of the database", check},
    {"export",
     "export DATA_DIR LIST FILE   write a list (groups, students, sessions, results,\n"
     "                              history) as HTML, XML, Excel, text or PDF",
     exportList},
    {"import",
     "import DATA_DIR GROUP_ID FILE add a class list's students to a group\n"
     "                              [--skip-bad] [--encoding NAME] [--separator NAME]\n"
     "                              [--header yes|no]",
     importStudents},
};

QString usage()
{
    QString text = QStringLiteral("usage: qxadmin VERB ARGS...\n");
    for (const Verb &v : Verbs)
        text += QStringLiteral("  %1\n").arg(QLatin1String(v.syntax));
    return text + QStringLiteral("On a PostgreSQL server, --engine postgresql --connection STRING stands for "
                                 "DATA_DIR.\nqxadmin VERB --help tells more.\n");
}
} // namespace

int main(int argc, char **argv)
{
#ifdef Q_OS_UNIX
    // Only this thread takes a stop: the threads Qt makes inherit the signals blocked, so the
    // signal interrupts the wait of the thread doing the work.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
#endif
    keepTimeZoneRules();
    // Only a PDF report needs a display, on which nothing is ever shown.
    const bool report = exportsReport(argc, argv);
    if (report) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // The window system's remarks on a display no one sees would only confuse a log; failures
        // are reported as errors.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
            if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(msg));
        });
    }
    std::unique_ptr<QCoreApplication> app = report ? std::make_unique<QGuiApplication>(argc, argv)
                                                   : std::make_unique<QCoreApplication>(argc, argv);
    keepNumericLocaleC();
    QCoreApplication::setApplicationName(QStringLiteral("qxadmin"));
    installSharedSchema();
    QStringList args = app->arguments();
    if (args.size() < 2 || args[1] == QLatin1String("--help") || args[1] == QLatin1String("-h")) {
        std::fputs(qPrintable(usage()), args.size() < 2 ? stderr : stdout);
        return args.size() < 2 ? 2 : 0;
    }
#ifdef Q_OS_UNIX
    // Without restarts, a wait on a pipe or a FIFO returns to the verb, which then stops.
    struct sigaction stop {};
    stop.sa_handler = requestStop;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
#else
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
#endif
#ifdef SIGPIPE
    // A pipe closed early is a failed write, reported like any other.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    const QString verb = args.takeAt(1);
    args[0] = verb;
    QString engine, connection;
    for (int i = 1; i < args.size();) {
        const qsizetype eq = args[i].indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? args[i] : args[i].left(eq);
        QString *into = name == QLatin1String("--engine")       ? &engine
                        : name == QLatin1String("--connection") ? &connection
                                                                : nullptr;
        if (!into) {
            ++i;
        } else if (eq >= 0) {
            *into = args[i].mid(eq + 1);
            args.removeAt(i);
        } else if (i + 1 < args.size()) {
            *into = args[i + 1];
            args.remove(i, 2);
        } else {
            return error(QStringLiteral("%1 needs a value").arg(name));
        }
    }
    if (!engine.isEmpty() && engine != QLatin1String("sqlite")) {
        if (engine != QLatin1String("postgresql") || connection.isEmpty())
            return error(QStringLiteral("--engine postgresql takes --connection STRING"));
        server = db::Location::onServer(connection);
        if (db::connectionHoldsPassword(connection))
            std::fprintf(stderr, "qxadmin: warning: %s\n", qPrintable(storedPasswordWarning()));
    }
    for (const Verb &v : Verbs) {
        if (verb != QLatin1String(v.name)) continue;
        try {
            return v.run(args);
        } catch (const EAbort &) {
            return error(QStringLiteral("stopped; nothing was changed"));
        } catch (const Exception &e) {
            // A stop that interrupted a wait surfaces as that step's failure.
            if (stopRequested) return error(QStringLiteral("stopped; nothing was changed"));
            return error(e.message());
        } catch (const std::exception &e) {
            return error(QString::fromLocal8Bit(e.what()));
        }
    }
    std::fprintf(stderr, "qxadmin: unknown verb '%s'\n%s", qPrintable(verb), qPrintable(usage()));
    return 2;
}
