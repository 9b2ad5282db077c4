#include "support/Help.h"

#include "common/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHelpEngine>
#include <QHelpLink>
#include <QHelpSearchEngine>
#include <QPointer>
#include <QStandardPaths>

QString helpFileNameFor(const QString &programFile)
{
    const QFileInfo program(programFile);
    return shippedFileFor(programFile,
                          (program.suffix().isEmpty() ? program.fileName() : program.completeBaseName()) +
                              QStringLiteral(".qch"));
}

namespace {
QString &helpFile()
{
    static QString name = helpFileNameFor(ProgramFileName());
    return name;
}
QPointer<QHelpEngine> engine;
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
    return helpFile();
}

void useHelpFile(const QString &file)
{
    helpFile() = file;
    releaseEngine();
    failure.clear();
}

QHelpEngine *helpEngine(QString *error)
{
    if (!engine && failure.isEmpty()) {
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        QDir().mkpath(cache);
        auto *e = new QHelpEngine(QDir(cache).filePath(QStringLiteral("help.qhc")));
        // The collection is the engine's own file, made on first use.
        e->setReadOnly(false);
        e->setUsesFilterEngine(true);
        if (!e->setupData()) {
            failure = e->error();
            delete e;
        } else {
            // The collection names the file of another build or install: it is set to this one's.
            const QString file = HelpFileName();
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
