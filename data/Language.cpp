/*
 * Keeps one value in the user's registry settings through the shared UserReg, which must exist
 * before either function is called. Whatever key UserReg had open is closed first, and none is
 * left open; stored " PL " reads as pl.
 */
#include "data/Language.h"

#include "data/PrgReg.h"

namespace {
const QString Options = QStringLiteral("Options");
const QString Language = QStringLiteral("Language");
} // namespace

QString interfaceLanguage()
{
    UserReg->closeKey();
    QString code;
    if (UserReg->openKeyReadOnly(TPrgReg::ProductKey))
        code = UserReg->readString(Options, Language, QString());
    UserReg->closeKey();
    code = code.trimmed().toLower();
    return code == QLatin1String("pl") ? code : QStringLiteral("en");
}

bool storeInterfaceLanguage(const QString &code)
{
    UserReg->closeKey();
    const bool open = UserReg->OpenKeyAccess(TPrgReg::ProductKey, true, RegIniFile::KEY_ALL_ACCESS);
    if (open) UserReg->writeString(Options, Language, code);
    UserReg->closeKey();
    return open;
}
