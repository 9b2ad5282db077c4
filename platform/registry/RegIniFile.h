#pragma once

#include <QSettings>
#include <QString>
#include <memory>

// An ini-style view of the registry: keys below a root, sections as subkeys, every value a string.
// QSettings stands for the registry: user scope for the current user, system scope for the machine.
class RegIniFile {
public:
    enum class Root { CurrentUser, LocalMachine };
    static constexpr quint32 KEY_READ = 0x20019;
    static constexpr quint32 KEY_ALL_ACCESS = 0xF003F;

    explicit RegIniFile(Root root);
    virtual ~RegIniFile();

    // The settings files' format: "name=value" lines under "[Section]" headers, values kept verbatim
    // (a backslash or a comma is just a character), names matched in any letter case. The registry
    // itself on Windows.
    static QSettings::Format fileFormat();
    // The ini format that earlier versions wrote; read while no file of the current format exists.
    static QSettings::Format legacyFormat() { return QSettings::IniFormat; }

    Root rootKey() const { return m_root; }
    quint32 access() const { return m_access; }
    void setAccess(quint32 mask) { m_access = mask; }

    // Opens a key given as "\Software\Maker\Product[\Sub...]"; creates it when asked and allowed.
    bool openKey(const QString &key, bool canCreate);
    bool openKeyReadOnly(const QString &key);
    void closeKey();
    bool keyIsOpen() const { return m_settings != nullptr; }
    QString currentPath() const { return m_path; }

    QString readString(const QString &section, const QString &ident, const QString &def) const;
    int readInteger(const QString &section, const QString &ident, int def) const;
    bool readBool(const QString &section, const QString &ident, bool def) const;
    void writeString(const QString &section, const QString &ident, const QString &value);
    void writeInteger(const QString &section, const QString &ident, int value);
    void writeBool(const QString &section, const QString &ident, bool value);

private:
    std::unique_ptr<QSettings> settingsFor(const QString &key, QString *group) const;
    QString valueKey(const QString &section, const QString &ident) const;
    bool readRaw(const QString &section, const QString &ident, QString *out) const;
    bool writable() const;
    QString existingKey(const QSettings &s, const QString &key) const;
    void importLegacy();

    Root m_root;
    quint32 m_access = KEY_ALL_ACCESS;
    bool m_openedWritable = false;
    QString m_path;
    QString m_group;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<QSettings> m_legacy; // read instead of m_settings until the first write
};
