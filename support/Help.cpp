#include "support/Help.h"

#include "common/Paths.h"
#include "data/Language.h"
#include "data/PrgReg.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHelpEngine>
#include <QHelpLink>
#include <QHelpSearchEngine>
#include <QPointer>
#include <QStandardPaths>

namespace {
// The manual of a language beside the English one; the English one when it is missing.
QString localizedHelpFile(const QString &englishFile, const QString &language)
{
    if (language == QLatin1String("en")) return englishFile;
    const QFileInfo english(englishFile);
    const QString file = english.dir().filePath(english.completeBaseName() + QLatin1Char('_') + language +
                                                QLatin1Char('.') + english.suffix());
    return QFileInfo::exists(file) ? file : englishFile;
}

// Without the registry (a tool, or before start-up) the manual is English.
QString helpLanguage()
{
    return UserReg ? interfaceLanguage() : QStringLiteral("en");
}
} // namespace

QString helpFileNameFor(const QString &programFile, const QString &language)
{
    const QFileInfo program(programFile);
    const QString english = shippedFileFor(
        programFile, (program.suffix().isEmpty() ? program.fileName() : program.completeBaseName()) +
                         QStringLiteral(".qch"));
    return localizedHelpFile(english, language);
}

namespace {
QString &helpFile()
{
    static QString name = helpFileNameFor(ProgramFileName());
    return name;
}
QPointer<QHelpEngine> engine;
// The file the engine was made, or failed to be made, over.
QString engineFile;
QString failure;

void releaseEngine()
{
    if (!engine) return;
    // The search index is written on a thread of its own that reads the engine's collection: the
    // search engine, which waits for that thread, goes before the engine it reads.
    delete engine->searchEngine();
    delete engine.data();
}
} // namespace

QString HelpFileName()
{
    return localizedHelpFile(helpFile(), helpLanguage());
}

void useHelpFile(const QString &file)
{
    helpFile() = file;
    releaseEngine();
    failure.clear();
}

void followInterfaceLanguage()
{
    if (HelpFileName() == engineFile) return;
    releaseEngine();
    failure.clear();
}

QHelpEngine *helpEngine(QString *error)
{
    if (!engine && failure.isEmpty()) {
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        QDir().mkpath(cache);
        const QString language = helpLanguage();
        const QString file = localizedHelpFile(helpFile(), language);
        engineFile = file;
        // A collection of each language's own keeps its search index when the language changes.
        const QString collection =
            file == helpFile() ? QStringLiteral("help.qhc") : QStringLiteral("help_%1.qhc").arg(language);
        auto *e = new QHelpEngine(QDir(cache).filePath(collection));
        // The collection is the engine's own file, made on first use.
        e->setReadOnly(false);
        e->setUsesFilterEngine(true);
        if (!e->setupData()) {
            failure = e->error();
            delete e;
        } else {
            // The collection names the file of another build or install: it is set to this one's.
            for (const QString &ns : e->registeredDocumentations())
                if (e->documentationFileName(ns) != file) e->unregisterDocumentation(ns);
            if (QFileInfo::exists(file) && e->registeredDocumentations().isEmpty() &&
                !e->registerDocumentation(file))
                failure = e->error();
            if (failure.isEmpty()) {
                e->setupData();
                engine = e;
                // Before the application's own end, while the engine's thread can still be stopped.
                static const bool routine = [] {
                    qAddPostRoutine(releaseEngine);
                    return true;
                }();
                Q_UNUSED(routine);
            } else {
                delete e;
            }
        }
    }
    if (error) *error = failure;
    return engine;
}

QUrl helpPageForContext(int context)
{
    QHelpEngine *e = helpEngine();
    if (!e) return {};
    const QList<QHelpLink> links = e->documentsForIdentifier(QString::number(context));
    return links.isEmpty() ? QUrl() : links.first().url;
}
