/*
 * Gives registry-style access to settings through QSettings: the native store on Windows, plain
 * text files elsewhere. openKey splits a key path into organisation, application and group and
 * must succeed first; without it reads give their defaults and writes throw. Where only a file in
 * the legacy format exists, reads come from that file until the first write copies its values into
 * the new one. Integers and booleans travel as text through the string methods.
 */
#include "platform/registry/RegIniFile.h"

#include "common/Exceptions.h"

#include <QFileInfo>
#include <QIODevice>
#include <map>
#include <optional>

namespace {
constexpr quint32 KEY_SET_VALUE = 0x0002;

// Takes values as they stand, with no unescaping, so backslashes, quotes and commas survive. Only
// the first "=" splits a line: "a=b=c" gives a the value "b=c". Lines without a name or an "=" are
// skipped rather than failing the read, and a name that comes twice keeps its last value.
bool readVerbatim(QIODevice &device, QSettings::SettingsMap &map)
{
    QString section;
    const QStringList lines = QString::fromUtf8(device.readAll()).split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // Subkeys may be written as in the registry, "Options\Sub".
            section = line.mid(1, line.size() - 2).trimmed().replace(QLatin1Char('\\'), QLatin1Char('/'));
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0) continue;
        const QString name = line.left(eq).trimmed();
        map.insert(section.isEmpty() ? name : section + QLatin1Char('/') + name, line.mid(eq + 1).trimmed());
    }
    return true;
}

bool writeVerbatim(QIODevice &device, const QSettings::SettingsMap &map)
{
    // The empty section sorts first, so values without one are written above every header; further
    // down they would be read back as part of the section before them.
    std::map<QString, QStringList> sections; // section -> "name=value" lines, sections sorted
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // Keys arrive flat and are cut at the last slash: "Options/Sub/Width" becomes the name
        // Width in section "Options/Sub".
        const qsizetype slash = it.key().lastIndexOf(QLatin1Char('/'));
        const QString section = slash < 0 ? QString() : it.key().left(slash);
        QString value = it.value().toString();
        // The reader takes one line per value, so a line break must not get into the file:
        // "a\r\nb" is written as "a b".
        value.replace(QLatin1Char('\n'), QLatin1Char(' ')).remove(QLatin1Char('\r'));
        sections[section] << it.key().mid(slash + 1) + QLatin1Char('=') + value;
    }
    QString out;
    for (const auto &[section, lines] : sections) {
        if (!section.isEmpty())
            out += (out.isEmpty() ? QString() : QStringLiteral("\n")) + QLatin1Char('[') + section +
                   QStringLiteral("]\n");
        for (const QString &l : lines)
            out += l + QLatin1Char('\n');
    }
    return device.write(out.toUtf8()) >= 0;
}

// A value is read as its text whatever type it was stored as: the earlier ini format makes lists of
// values with commas, and the registry keeps numbers as numbers. A value with no text is none.
std::optional<QString> textOf(const QVariant &v)
{
    if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(QStringLiteral(", "));
    if (!v.canConvert<QString>()) return std::nullopt;
    return v.toString();
}
} // namespace

QSettings::Format RegIniFile::fileFormat()
{
#ifdef Q_OS_WIN
    return QSettings::NativeFormat;
#else
    // Static, so the format is registered once: each registration hands out a new format number,
    // and QSettings has only a limited set of them.
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("conf"), readVerbatim, writeVerbatim);
    return format;
#endif
}

RegIniFile::RegIniFile(Root root) : m_root(root) {}

RegIniFile::~RegIniFile() = default;

// Returns null for a key that does not start with Software or has fewer than three parts. Deeper
// parts are joined with slashes, so "\Software\Maker\Product\A\B" sets the group to "A/B", and a
// key that ends at the product sets it empty.
std::unique_ptr<QSettings> RegIniFile::settingsFor(const QString &key, QString *group) const
{
    // "\Software\Maker\Product\Sub" -> organisation Maker, application Product, group Sub.
    QStringList parts = key.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (parts.size() < 3 || parts.first().compare(QLatin1String("Software"), Qt::CaseInsensitive) != 0)
        return nullptr;
    const auto scope = m_root == Root::CurrentUser ? QSettings::UserScope : QSettings::SystemScope;
    std::unique_ptr<QSettings> s;
#ifndef Q_OS_WIN
    // The desktop's rule for a machine's settings: the first folder of XDG_CONFIG_DIRS that holds
    // them, then the system's (/etc/xdg).
    if (scope == QSettings::SystemScope) {
        const QString tail =
            QLatin1Char('/') + parts.at(1) + QLatin1Char('/') + parts.at(2) + QStringLiteral(".conf");
        for (const QString &dir :
             qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
            if (!QFileInfo::exists(dir + tail)) continue;
            // Settings opened by file name carry no organisation or application name. openKey asks
            // for those only when the file does not exist, which is not the case here.
            s = std::make_unique<QSettings>(dir + tail, fileFormat());
            break;
        }
    }
#endif
    if (!s) s = std::make_unique<QSettings>(fileFormat(), scope, parts.at(1), parts.at(2));
    // Otherwise QSettings would answer for a missing value from the organisation's or the system's
    // settings, and the caller's default would not be used.
    s->setFallbacksEnabled(false);
    *group = parts.mid(3).join(QLatin1Char('/'));
    return s;
}

bool RegIniFile::openKey(const QString &key, bool canCreate)
{
    // The old key is closed whatever comes of the new one. The members are set only at the end, so
    // after a failed open no key is open.
    closeKey();
    QString group;
    auto s = settingsFor(key, &group);
    if (!s) return false;
    std::unique_ptr<QSettings> legacy;
    // The legacy store counts only while the new file is missing, and is let go again if it has no
    // file either.
    if (fileFormat() != legacyFormat() && !QFileInfo::exists(s->fileName())) {
        legacy = std::make_unique<QSettings>(legacyFormat(), s->scope(), s->organizationName(),
                                             s->applicationName());
        legacy->setFallbacksEnabled(false);
        if (!QFileInfo::exists(legacy->fileName())) legacy.reset();
    }
    // The native store need not be a file, so having keys also counts as existing.
    const bool exists = QFileInfo::exists(s->fileName()) || !s->allKeys().isEmpty() || legacy;
    const bool wantWrite = (m_access & KEY_SET_VALUE) != 0;
    if (!exists) {
        if (!canCreate || !wantWrite) return false;
        // Synced now so that a store that cannot be used fails the open and not the first write.
        s->sync();
        if (s->status() != QSettings::NoError || !s->isWritable()) return false;
    }
    if (wantWrite && !s->isWritable()) return false;
    m_openedWritable = wantWrite;
    m_path = key;
    m_group = group;
    m_settings = std::move(s);
    m_legacy = std::move(legacy);
    return true;
}

bool RegIniFile::openKeyReadOnly(const QString &key)
{
    // openKey takes its rights from m_access, so they are changed before the call and put back
    // only if it fails.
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
    m_legacy.reset();
    m_path.clear();
    m_group.clear();
    m_openedWritable = false;
}

// Empty parts add no slash: group "Sub", section "Options" and name "Width" give
// "Sub/Options/Width", while with group and section empty the name stands alone.
QString RegIniFile::valueKey(const QString &section, const QString &ident) const
{
    QString k = m_group;
    if (!section.isEmpty()) k += (k.isEmpty() ? QString() : QStringLiteral("/")) + section;
    return k + (k.isEmpty() ? QString() : QStringLiteral("/")) + ident;
}

// Tries the exact key, then one differing only in case, then the stored spelling of the section.
// With "Options/Width" stored, "options/WIDTH" finds it and "options/Height" becomes
// "Options/Height", so a write does not start a second section in other letters.
QString RegIniFile::existingKey(const QSettings &s, const QString &key) const
{
    // Registry names are not case-sensitive: an existing name, or a new one in an existing section.
    if (s.contains(key)) return key;
    const qsizetype slash = key.lastIndexOf(QLatin1Char('/'));
    const QString group = key.left(slash + 1);
    QString sameGroup;
    const QStringList keys = s.allKeys();
    for (const QString &k : keys) {
        if (k.compare(key, Qt::CaseInsensitive) == 0) return k;
        const qsizetype ks = k.lastIndexOf(QLatin1Char('/'));
        if (sameGroup.isEmpty() && ks == slash && k.left(ks + 1).compare(group, Qt::CaseInsensitive) == 0)
            sameGroup = k.left(ks + 1) + key.mid(slash + 1);
    }
    return sameGroup.isEmpty() ? key : sameGroup;
}

void RegIniFile::importLegacy()
{
    // The first write carries the values of the old file over into the new one.
    if (!m_legacy) return;
    // Values without a text are not carried over. Once the legacy store is let go, reads turn to
    // the new one.
    const QStringList keys = m_legacy->allKeys();
    for (const QString &k : keys)
        if (const std::optional<QString> text = textOf(m_legacy->value(k))) m_settings->setValue(k, *text);
    m_legacy.reset();
}

bool RegIniFile::readRaw(const QString &section, const QString &ident, QString *out) const
{
    if (!m_settings) return false;
    // While the legacy store is held it alone is read, as the new file does not exist yet.
    const QSettings &from = m_legacy ? *m_legacy : *m_settings;
    const std::optional<QString> text = textOf(from.value(existingKey(from, valueKey(section, ident))));
    // A missing value has no text and so leads to the default; a stored empty text counts as
    // found.
    if (!text) return false;
    *out = *text;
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
    // Only whole decimal numbers count: "12" gives 12, while "0x10" or "yes" gives the default.
    const int v = s.toInt(&ok, 10);
    return ok ? v : def;
}

bool RegIniFile::readBool(const QString &section, const QString &ident, bool def) const
{
    // Any number but 0 is true, so "2" is; a word such as "true" is no number and gives the
    // default.
    return readInteger(section, ident, def ? 1 : 0) != 0;
}

bool RegIniFile::writable() const
{
    return m_settings && m_openedWritable;
}

void RegIniFile::writeString(const QString &section, const QString &ident, const QString &value)
{
    if (!writable()) throw ERegistryException(QStringLiteral("Failed to set data for '%1'").arg(ident));
    // Must come before existingKey, which then sees the imported names; otherwise a name in other
    // letters would be added beside the old one.
    importLegacy();
    m_settings->setValue(existingKey(*m_settings, valueKey(section, ident)), value);
    // Synced at once, so that a failure to store is thrown to the caller of this write.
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
    // Written as digits because readBool goes through readInteger.
    writeString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}
