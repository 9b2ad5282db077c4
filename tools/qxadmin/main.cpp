// qxadmin: the console's own data operations without a display, for administrators and scheduled
// tasks. Exit status 0 only on success; 1 when the operation failed; 2 for wrong arguments.
#include "archive/ZLBArchive.h"
#include "common/Paths.h"
#include "data/Backup.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {
const QString RestoreQuestion = QStringLiteral(
    "Recovering data from the backup copy will cause all present data to bw lost. Do you want to continue?");

int error(const QString &msg)
{
    std::fprintf(stderr, "%sqxadmin: %s\n", isatty(fileno(stderr)) ? "\r\033[K" : "", qPrintable(msg));
    return 1;
}

// Ctrl+C or a scheduler's stop asks the operation to stop cleanly, its working files removed.
std::atomic<bool> stopRequested{false};

void requestStop(int)
{
    stopRequested = true;
}

// On a terminal, one progress line that rewrites itself.
BackupProgress terminalProgress()
{
    BackupProgress p;
    p.cancel = &stopRequested;
    if (!isatty(fileno(stderr))) return p;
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
    if (isatty(fileno(stderr))) std::fprintf(stderr, "\r\033[K");
}

struct Args {
    QCommandLineParser parser;
    QStringList positional;
    // False when the arguments do not fit; the message is already out.
    bool parse(const QStringList &argv, const QString &description, const QString &syntax, int min, int max)
    {
        parser.setApplicationDescription(description);
        parser.addHelpOption();
        parser.addPositionalArgument(QStringLiteral("args"), syntax);
        parser.process(argv);
        positional = parser.positionalArguments();
        if (positional.size() < min || positional.size() > max) {
            std::fprintf(stderr, "qxadmin: wrong arguments; see qxadmin %s --help\n",
                         qPrintable(argv.value(0)));
            return false;
        }
        return true;
    }
};

int backup(const QStringList &argv)
{
    Args a;
    if (!a.parse(argv,
                 QStringLiteral("Writes a backup of the data directory's database. FILE defaults to a "
                                "qx_DATE_TIME.qxd in the folder Backup beside the program."),
                 QStringLiteral("DATA_DIR [FILE]"), 1, 2))
        return 2;
    QString file = a.positional.value(1);
    if (file.isEmpty()) {
        const QString folder = localPath(backupFolder());
        if (!QDir().mkpath(folder)) return error(QStringLiteral("cannot create the folder %1").arg(folder));
        file = QDir(folder).filePath(MakeBackupFileName());
    }
    const SnapshotStats s = backupDatabase(a.positional[0], file, terminalProgress());
    endProgress();
    std::printf("backup written: %s (%lld pages copied in %d steps, %d fresh starts; the longest step kept "
                "writers waiting %lld ms)\n",
                qPrintable(QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath())), qlonglong(s.pages),
                s.steps, s.restarts, qlonglong(s.longestHoldMs));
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
                                "checking it whole; the replaced database stays as qx.db.bak."),
                 QStringLiteral("FILE DATA_DIR"), 2, 2))
        return 2;
    if (!a.parser.isSet(yes)) {
        if (!isatty(fileno(stdin)))
            return error(
                QStringLiteral("restore replaces the database: give --yes when no one can be asked"));
        std::fprintf(stderr, "%s [y/N] ", qPrintable(RestoreQuestion));
        std::string answer;
        std::getline(std::cin, answer);
        if (answer.empty() || (answer[0] != 'y' && answer[0] != 'Y'))
            return error(QStringLiteral("nothing was changed"));
    }
    restoreDatabase(a.positional[0], a.positional[1], terminalProgress());
    endProgress();
    std::printf("restored %s into %s\n", qPrintable(QDir::toNativeSeparators(a.positional[0])),
                qPrintable(QDir::toNativeSeparators(a.positional[1])));
    return 0;
}

int check(const QStringList &argv)
{
    Args a;
    if (!a.parse(argv,
                 QStringLiteral("Checks the data directory's database: its integrity and the tables and "
                                "columns of the shared schema."),
                 QStringLiteral("DATA_DIR"), 1, 1))
        return 2;
    const QString file = QDir(localPath(a.positional[0])).filePath(QStringLiteral("qx.db"));
    if (!QFileInfo(file).isFile()) return error(QStringLiteral("there is no database %1").arg(file));
    // The check reads every page: it runs on a snapshot, so workstations are never held up by it.
    QTemporaryDir work;
    const QString copy = work.filePath(QStringLiteral("qx.db"));
    snapshotDatabase(file, copy, terminalProgress());
    endProgress();
    const QStringList problems = checkDatabase(copy);
    for (const QString &p : problems)
        error(p);
    if (!problems.isEmpty()) return 1;
    std::printf("%s is sound\n", qPrintable(QDir::toNativeSeparators(file)));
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
};

QString usage()
{
    QString text = QStringLiteral("usage: qxadmin VERB ARGS...\n");
    for (const Verb &v : Verbs)
        text += QStringLiteral("  %1\n").arg(QLatin1String(v.syntax));
    return text + QStringLiteral("qxadmin VERB --help tells more.\n");
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qxadmin"));
    QStringList args = app.arguments();
    if (args.size() < 2 || args[1] == QLatin1String("--help") || args[1] == QLatin1String("-h")) {
        std::fputs(qPrintable(usage()), args.size() < 2 ? stderr : stdout);
        return args.size() < 2 ? 2 : 0;
    }
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    const QString verb = args.takeAt(1);
    args[0] = verb;
    for (const Verb &v : Verbs) {
        if (verb != QLatin1String(v.name)) continue;
        try {
            return v.run(args);
        } catch (const EAbort &) {
            return error(QStringLiteral("stopped; nothing was changed"));
        } catch (const Exception &e) {
            return error(e.message());
        } catch (const std::exception &e) {
            return error(QString::fromLocal8Bit(e.what()));
        }
    }
    std::fprintf(stderr, "qxadmin: unknown verb '%s'\n%s", qPrintable(verb), qPrintable(usage()));
    return 2;
}
