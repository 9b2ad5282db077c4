#include "platform/registry/RegIniFile.h"

#include "common/Exceptions.h"

#include <QFileInfo>

namespace {
constexpr quint32 KEY_SET_VALUE = 0x0002;

QSettings::Format settingsFormat()
{
#ifdef Q_OS_WIN
    return QSettings::NativeFormat;
#else
    return QSettings::IniFormat;
#endif
}
} // namespace

RegIniFile::RegIniFile(Root root) : m_root(root) {}

RegIniFile::~RegIniFile() = default;

std::unique_ptr<QSettings> RegIniFile::settingsFor(const QString &key, QString *group) const
{
    // "\Software\Maker\Product\Sub" -> organisation Maker, application Product, group Sub.
    QStringList parts = key.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (parts.size() < 3 || parts.first().compare(QLatin1String("Software"), Qt::CaseInsensitive) != 0)
        return nullptr;
    const auto scope = m_root == Root::CurrentUser ? QSettings::UserScope : QSettings::SystemScope;
    auto s = std::make_unique<QSettings>(settingsFormat(), scope, parts.at(1), parts.at(2));
    s->setFallbacksEnabled(false);
    *group = parts.mid(3).join(QLatin1Char('/'));
    return s;
}

bool RegIniFile::openKey(const QString &key, bool canCreate)
{
    closeKey();
    QString group;
    auto s = settingsFor(key, &group);
    if (!s) return false;
    const bool exists = QFileInfo::exists(s->fileName()) || !s->allKeys().isEmpty();
    const bool wantWrite = (m_access & KEY_SET_VALUE) != 0;
    if (!exists) {
        if (!canCreate || !wantWrite) return false;
        s->sync();
        if (s->status() != QSettings::NoError || !s->isWritable()) return false;
    }
    if (wantWrite && !s->isWritable()) return false;
    m_openedWritable = wantWrite;
    m_path = key;
    m_group = group;
    m_settings = std::move(s);
    return true;
}

bool RegIniFile::openKeyReadOnly(const QString &key)
{
    const quint32 saved = m_access;
    m_access = KEY_READ;
    const bool ok = openKey(key, false);
    // A read-only open leaves the object with read rights, as the registry class does.
    if (!ok) m_access = saved;
    return ok;
}

void RegIniFile::closeKey()
{
    if (m_settings) m_settings->sync();
    m_settings.reset();
    m_path.clear();
    m_group.clear();
    m_openedWritable = false;
}

QString RegIniFile::valueKey(const QString &section, const QString &ident) const
{
    QString k = m_group;
    if (!section.isEmpty()) k += (k.isEmpty() ? QString() : QStringLiteral("/")) + section;
    return k + (k.isEmpty() ? QString() : QStringLiteral("/")) + ident;
}

bool RegIniFile::readRaw(const QString &section, const QString &ident, QString *out) const
{
    if (!m_settings) return false;
    const QVariant v = m_settings->value(valueKey(section, ident));
    if (!v.isValid()) return false;
    if (v.typeId() != QMetaType::QString) throw ERegistryException(QStringLiteral("Invalid data type for '%1'").arg(ident));
    *out = v.toString();
    return true;
}

QString RegIniFile::readString(const QString &section, const QString &ident, const QString &def) const
{
    QString s;
    return readRaw(section, ident, &s) ? s : def;
}

int RegIniFile::readInteger(const QString &section, const QString &ident, int def) const
{
    QString s;
    if (!readRaw(section, ident, &s)) return def;
    bool ok = false;
    const int v = s.toInt(&ok, 10);
    return ok ? v : def;
}

bool RegIniFile::readBool(const QString &section, const QString &ident, bool def) const
{
    return readInteger(section, ident, def ? 1 : 0) != 0;
}

bool RegIniFile::writable() const
{
    return m_settings && m_openedWritable;
}

void RegIniFile::writeString(const QString &section, const QString &ident, const QString &value)
{
    if (!writable()) throw ERegistryException(QStringLiteral("Failed to set data for '%1'").arg(ident));
    m_settings->setValue(valueKey(section, ident), value);
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError)
        throw ERegistryException(QStringLiteral("Failed to set data for '%1'").arg(ident));
}

void RegIniFile::writeInteger(const QString &section, const QString &ident, int value)
{
    writeString(section, ident, QString::number(value));
}

void RegIniFile::writeBool(const QString &section, const QString &ident, bool value)
{
    writeString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}
