/*
 * Loads translators for one language and hands them to Qt, holding them in one shared list.
 * Installing starts by removing what is there, so a language can be switched by a second call, and
 * a failed load leaves the English source texts.
 */
#include "app/Translations.h"

#include "common/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>
#include <vector>

namespace {
std::vector<std::unique_ptr<QTranslator>> &installed()
{
    // Qt does not take ownership of a translator, so this list keeps them alive while they are
    // installed.
    static std::vector<std::unique_ptr<QTranslator>> translators;
    return translators;
}
} // namespace

bool installTranslations(const QString &language, const QString &folder)
{
    removeTranslations();
    if (language.isEmpty() || language == QLatin1String("en")) return true;
    const QString name = QStringLiteral("qxmanager_%1.qm").arg(language);
    auto own = std::make_unique<QTranslator>();
    if (!own->load(folder.isEmpty() ? ProgramDataFile(name) : QDir(folder).filePath(name))) return false;
    // Qt's dialogs and buttons, and its help search; without these files they stay English, and the
    // console's own texts are translated all the same.
    for (const char *module : {"qtbase_", "qt_help_"}) {
        auto qt = std::make_unique<QTranslator>();
        if (!qt->load(QLatin1String(module) + language, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            continue;
        QCoreApplication::installTranslator(qt.get());
        installed().push_back(std::move(qt));
    }
    // Installed last because Qt searches the newest translator first, so the console's wording
    // wins over Qt's.
    QCoreApplication::installTranslator(own.get());
    installed().push_back(std::move(own));
    return true;
}

void removeTranslations()
{
    // Taken out of the application before clear() destroys them.
    for (const std::unique_ptr<QTranslator> &t : installed())
        QCoreApplication::removeTranslator(t.get());
    installed().clear();
}
