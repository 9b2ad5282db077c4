// qxarc: the archive tool for administrators.
#include "archive/ZLBArchive.h"
#include "common/Console.h"
#include "common/FileOps.h"
#include "common/NumericLocale.h"
#include "common/Paths.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace {
const char *const Usage = "usage: qxarc VERB ARGS...\n"
                          "  create ARCHIVE FILE|DIR...   new archive of the files (folders are walked)\n"
                          "  add ARCHIVE FILE|DIR...      add files to an existing archive\n"
                          "  list ARCHIVE                 list the members\n"
                          "  extract ARCHIVE DIR          extract every member into DIR\n"
                          "  verify ARCHIVE               inflate every member and check its CRC\n"
                          "  cat ARCHIVE NAME             write one member to standard output\n"
                          "qxarc VERB --help tells more.\n";

// Names come from the archive: control characters are shown as escapes, never sent to the terminal.
QString printable(const QString &name)
{
    // Each UTF-16 unit is judged alone. An escape character (27) comes out as \x1b, and a control
    // character below 16 is padded to two digits. A backslash is printable and passes unchanged,
    // so the result is meant for reading and cannot be turned back into the name.
    QString out;
    for (const QChar c : name) {
        if (c.isPrint() || c == QLatin1Char(' '))
            out += c;
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else if (c == QLatin1Char('\t'))
            out += QLatin1String("\\t");
        else
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    }
    return out;
}

// Escapes the whole message, because it may quote a name from an archive, so a newline inside it
// cannot start a second line. It returns 1 so that a caller can write return error(...); status 2
// is kept for a wrong command line.
int error(const QString &msg)
{
    std::fprintf(stderr, "qxarc: %s\n", qPrintable(printable(msg)));
    return 1;
}

// On a terminal, long work shows one progress line that rewrites itself.
void watchProgress(TZLBArchive &a)
{
    // With stderr redirected, OnProgress stays unset, which keeps escape sequences out of log
    // files and makes endProgress do nothing.
    if (!isTerminal(stderr)) return;
    // The callback outlives this function, so the line shown last lives on the heap, owned by the
    // lambda.
    auto last = std::make_shared<QString>();
    a.OnProgress = [last](const QString &msg, int pct) {
        // The message is cut to 60 characters because \r goes back over one terminal row only; a
        // wrapped line would leave its first row behind. The cut comes before the escaping, so
        // escapes can still lengthen the line. An empty message gives an empty line, which wipes
        // the row.
        const QString line =
            msg.isEmpty() ? QString() : QStringLiteral("%1 %2%").arg(printable(msg.left(60))).arg(pct, 3);
        // Repeated calls with the same text and percentage cost no terminal output.
        if (line == *last) return;
        *last = line;
        // \r returns to the first column and \033[K erases to the end of the row, so a shorter
        // line leaves nothing of a longer one. No newline is sent, hence the flush.
        std::fprintf(stderr, "\r\033[K%s", qPrintable(line));
        std::fflush(stderr);
    };
}

void endProgress(TZLBArchive &a)
{
    // A set callback means that watchProgress found a terminal, so that need not be tested again.
    // Call this before printing anything else, or the text lands behind the progress line.
    if (a.OnProgress) {
        a.OnProgress = nullptr;
        std::fprintf(stderr, "\r\033[K");
    }
}

// Takes a number or a word in either case, so "3" and "Maximum" mean the same. On unknown text it
// returns false and leaves *level as it was.
bool parseLevel(const QString &text, TFileCompressionLevel *level)
{
    const QString t = text.toLower();
    if (t == QLatin1String("0") || t == QLatin1String("none"))
        *level = TFileCompressionLevel::fcNone;
    else if (t == QLatin1String("1") || t == QLatin1String("fastest"))
        *level = TFileCompressionLevel::fcFastest;
    else if (t == QLatin1String("2") || t == QLatin1String("default"))
        *level = TFileCompressionLevel::fcDefault;
    else if (t == QLatin1String("3") || t == QLatin1String("maximum"))
        *level = TFileCompressionLevel::fcMaximum;
    else
        return false;
    return true;
}

// Options must be added to parser before parse() is called, since process() rejects those it does
// not know. After a successful parse, args holds the positional arguments and the options are read
// from parser.
struct Verb {
    QCommandLineParser parser;
    QStringList args;
    // Returns false when the number of positional arguments is outside minArgs to maxArgs; a
    // negative maxArgs means no upper limit. Callers answer false with status 2.
    bool parse(const QStringList &argv, const QString &description, const QString &positional, int minArgs,
               int maxArgs)
    {
        parser.setApplicationDescription(description);
        parser.addHelpOption();
        parser.addPositionalArgument(QStringLiteral("args"), positional);
        // process() skips the first entry as the program name; main has put the verb there. For
        // --help and for unknown options it ends the program itself and does not return.
        parser.process(argv);
        args = parser.positionalArguments();
        if (args.size() < minArgs || (maxArgs >= 0 && args.size() > maxArgs)) {
            std::fprintf(stderr, "qxarc: wrong arguments; see qxarc %s --help\n", qPrintable(argv.value(0)));
            return false;
        }
        return true;
    }
};

// The exit status is 0 only if the archive was written, LastError() is empty and no problem was
// counted. The callback holds a reference to the local counter, so the archive must not log
// through it after this function returns.
int addFiles(TZLBArchive &a, QStringList files)
{
    int problems = 0;
    a.OnErrorLogged = [&problems](const QString &msg) {
        std::fprintf(stderr, "%sqxarc: %s\n", isTerminal(stderr) ? "\r\033[K" : "",
                     qPrintable(printable(msg)));
        // A member that is already there is reported but not counted. The test goes by the end of
        // the message, so rewording that message in the archive code would change the count.
        if (!msg.endsWith(QLatin1String("already exists in the archive"))) ++problems;
    };
    // Missing paths are reported here but stay in the list given to AddFiles. One counted twice
    // does no harm, as only zero or not zero matters.
    for (const QString &f : files)
        if (!QFileInfo::exists(localPath(f))) {
            std::fprintf(stderr, "qxarc: %s: no such file or folder\n", qPrintable(f));
            ++problems;
        }
    watchProgress(a);
    const bool written = a.AddFiles(files);
    endProgress(a);
    if (!written) {
        error(a.LastError());
        return error(QStringLiteral("the archive was not written"));
    }
    if (!a.LastError().isEmpty()) return error(a.LastError());
    return problems ? 1 : 0;
}

// Serves both create and add, which differ in the help text and in whether the archive is created
// or opened.
int create(const QStringList &argv, bool adding)
{
    Verb v;
    const QCommandLineOption level(
        QStringList{QStringLiteral("l"), QStringLiteral("level")},
        QStringLiteral("none, fastest, default or maximum (0 to 3); default: default"),
        QStringLiteral("LEVEL"), QStringLiteral("default"));
    const QCommandLineOption flat(QStringLiteral("no-recurse"),
                                  QStringLiteral("do not walk into folders given"));
    const QCommandLineOption paths(QStringLiteral("save-paths"),
                                   QStringLiteral("store each file's folder (without the drive)"));
    v.parser.addOptions({level, flat, paths});
    if (!v.parse(argv,
                 adding ? QStringLiteral("Adds files to an existing archive.")
                        : QStringLiteral("Creates a new archive."),
                 QStringLiteral("ARCHIVE FILE|DIR..."), 1, -1))
        return 2;
    TZLBArchive a;
    // The level is checked before the archive is touched, so a mistyped one creates nothing.
    if (!parseLevel(v.parser.value(level), &a.CompressionLevel))
        return error(QStringLiteral("unknown level ") + v.parser.value(level));
    a.RecursePaths = !v.parser.isSet(flat);
    a.SavePaths = v.parser.isSet(paths);
    const QString archive = v.args.first();
    if (adding)
        a.OpenArchive(archive);
    else
        a.CreateArchive(archive);
    // Everything after the archive name, which may be nothing: "create ARCHIVE" alone passes the
    // argument check. Relative names are then made absolute against the current folder, so from
    // /work "docs/a.txt" becomes "/work/docs/a.txt".
    QStringList files = v.args.mid(1);
    for (QString &f : files)
        f = QFileInfo(f).absoluteFilePath();
    return addFiles(a, files);
}

int list(const QStringList &argv)
{
    Verb v;
    if (!v.parse(argv, QStringLiteral("Lists the members of an archive."), QStringLiteral("ARCHIVE"), 1, 1))
        return 2;
    TZLBArchive a;
    a.OpenArchive(v.args.first());
    // The heading "stored" stands twice: first for the stored size, then for the yes or no flag.
    // The widths are minimums, so a long name pushes its row to the right and is not cut; keep
    // them equal to those of the rows below.
    std::printf("%5s  %-28s %-20s %10s %10s %10s %8s %s %s\n", "index", "name", "path", "size", "stored",
                "offset", "crc", "stored", "level");
    for (int i = 0; i < a.FileCount(); ++i) {
        const TZLBFileInfo f = a.fileInfo(i);
        std::printf("%5d  %-28s %-20s %10d %10d %10d %08x %6s %5d\n", i, qPrintable(printable(f.fileName())),
                    qPrintable(printable(f.filePath())), f.uncompressedSize, f.storedSize, f.dataOffset,
                    f.crc, f.stored ? "yes" : "no", f.level);
    }
    return 0;
}

int extract(const QStringList &argv)
{
    Verb v;
    const QCommandLineOption withPath(QStringLiteral("with-path"),
                                      QStringLiteral("recreate stored folders beneath DIR"));
    const QCommandLineOption checkCrc(QStringLiteral("check-crc"),
                                      QStringLiteral("check each member's CRC after writing it"));
    v.parser.addOptions({withPath, checkCrc});
    if (!v.parse(argv, QStringLiteral("Extracts every member into a folder."), QStringLiteral("ARCHIVE DIR"),
                 2, 2))
        return 2;
    TZLBArchive a;
    a.ExtractWithPath = v.parser.isSet(withPath);
    a.CheckCRC = v.parser.isSet(checkCrc);
    a.OpenArchive(v.args[0]);
    watchProgress(a);
    QString dest = v.args[1];
    if (!dest.endsWith(QLatin1Char('/'))) dest += QLatin1Char('/');
    // Nothing is counted here: this verb returns 0 whenever the call returns, and a failure
    // reaches the exit status as an exception caught in main.
    a.ExtractFiles(dest);
    endProgress(a);
    for (const QString &stale : fileops::staleTempFiles(localPath(dest)))
        std::printf("stale temporary file, over a day old: %s\n",
                    qPrintable(QDir::toNativeSeparators(stale)));
    return 0;
}

int verify(const QStringList &argv)
{
    Verb v;
    if (!v.parse(
            argv,
            QStringLiteral("Inflates every member and checks its CRC; exit status 0 only when all is well."),
            QStringLiteral("ARCHIVE"), 1, 1))
        return 2;
    TZLBArchive a;
    a.OpenArchive(v.args.first());
    watchProgress(a);
    int bad = 0;
    for (int i = 0; i < a.FileCount(); ++i) {
        // The try stands inside the loop so that one bad member does not end the check of the
        // others. Exceptions of other types leave the loop and end the run in main.
        try {
            a.VerifyFile(i);
        } catch (const EZLBArchive &e) {
            endProgress(a);
            std::fprintf(stderr, "qxarc: %s: %s\n", qPrintable(printable(a.fileInfo(i).fileName())),
                         qPrintable(e.message()));
            // endProgress has removed the callback, so it must be set again for the members that
            // follow.
            watchProgress(a);
            ++bad;
        }
    }
    endProgress(a);
    std::printf("%d members, %d bad\n", a.FileCount(), bad);
    // Left by a run that was killed; listed for the administrator, never removed here.
    for (const QString &stale : TZLBArchive::StaleTempFiles(v.args.first()))
        std::printf("stale temporary file, over a day old: %s\n",
                    qPrintable(QDir::toNativeSeparators(stale)));
    return bad ? 1 : 0;
}

int cat(const QStringList &argv)
{
    Verb v;
    if (!v.parse(argv, QStringLiteral("Writes one member to standard output."),
                 QStringLiteral("ARCHIVE NAME"), 2, 2))
        return 2;
    TZLBArchive a;
    a.CheckCRC = false;
    a.OpenArchive(v.args[0]);
    QFile out;
    // The member's bytes are the sole output on stdout, since errors go to stderr. A QFile opened
    // on an existing FILE does not close it, so stdout stays open afterwards.
    if (!out.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered))
        return error(QStringLiteral("cannot write to standard output"));
    a.ExtractFileToStream(&out, v.args[1]);
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Must follow the QCoreApplication constructor, which on Unix applies the user's locale
    // settings.
    keepNumericLocaleC();
    QCoreApplication::setApplicationName(QStringLiteral("qxarc"));
    QStringList args = app.arguments();
    // Help that was asked for goes to stdout with status 0; a call without arguments gets the same
    // text on stderr with status 2.
    if (args.size() < 2 || args[1] == QLatin1String("--help") || args[1] == QLatin1String("-h")) {
        std::fputs(Usage, args.size() < 2 ? stderr : stdout);
        return args.size() < 2 ? 2 : 0;
    }
    // The program name is dropped and the verb takes its place: "qxarc list a" becomes "list",
    // "a". The size check above guarantees that index 1 exists.
    const QString verb = args.takeAt(1);
    args[0] = verb;
    try {
        if (verb == QLatin1String("create")) return create(args, false);
        if (verb == QLatin1String("add")) return create(args, true);
        if (verb == QLatin1String("list")) return list(args);
        if (verb == QLatin1String("extract")) return extract(args);
        if (verb == QLatin1String("verify")) return verify(args);
        if (verb == QLatin1String("cat")) return cat(args);
    } catch (const Exception &e) {
        // An exception skips the verb's own endProgress, so a progress line may still be standing
        // and is erased before the message.
        if (isTerminal(stderr)) std::fprintf(stderr, "\r\033[K");
        return error(e.message());
    } catch (const std::exception &e) {
        return error(QString::fromLocal8Bit(e.what()));
    }
    std::fprintf(stderr, "qxarc: unknown verb '%s'\n%s", qPrintable(verb), Usage);
    return 2;
}
