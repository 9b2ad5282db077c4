#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>

class QFile;
class QIODevice;

// File-system steps the archive needs to be safe against crashes and against hostile names.
namespace fileops {

// What identifies a file's content at one moment: it changed when any of these changed.
struct Stamp {
    qint64 size = -1;
    qint64 modified = 0; // nanoseconds where the platform has them
    quint64 id = 0;      // inode or file index
    bool operator==(const Stamp &) const = default;
};
// The stamp of an open file; size -1 when it cannot be had.
Stamp stampOf(QFile &file);

// Writes all N bytes, going on after a short write so that a failure carries the system's reason.
bool writeAll(QIODevice &device, const char *data, qint64 n);

// Opens the file just created under Name for reading and writing, refusing a link put in its place.
bool openCreated(QFile &file, const QString &name, QString *error);

// Renames From over To in one step: To is either the old file or the new one, never missing.
bool replaceFile(const QString &from, const QString &to, QString *error);
// Writes the file's data to the disk; false with the reason when the system says it failed.
bool syncFile(QFile &file, QString *error);
// Starts writing Length bytes at Offset to the disk without waiting, so that a later syncFile has
// little left to wait for. Only a hint: where the system has no such call it does nothing.
void startWriteback(QFile &file, qint64 offset, qint64 length);
// Makes a rename in the folder last across a power cut; false with the reason when it failed.
bool syncDirectory(const QString &dir, QString *error);
// Gives File the permission bits of Model.
void copyPermissions(const QString &model, QFile &file);

// Creates the folder where it is missing, open to its owner alone; true when it is there.
bool makePrivateFolder(const QString &path);

// Why a file of a folder others can write must not be opened: it is a symbolic link or no regular
// file. Empty when it is missing or a regular file.
QString unsafeFileReason(const QString &path);
// The permission bits of the plain file, or -1.
int permissionsOf(const QString &path);
// Makes Path anew with exactly Mode, whatever the umask: what had the name (a link included, never
// followed) is removed first, and the file is opened only if it is the one just created.
bool createFresh(QFile &file, const QString &path, int mode, QString *error);

// Holds one of our working files or folders for as long as it lives, so that another program's
// sweep (sweepWorkingFiles) leaves it alone.
class WorkingHold {
public:
    explicit WorkingHold(const QString &path);
    ~WorkingHold();
    WorkingHold(const WorkingHold &) = delete;
    WorkingHold &operator=(const WorkingHold &) = delete;

private:
    int m_fd = -1;
};
// Our working files and folders in Dir that no running program holds: what a killed backup or
// restore left. Each with its size in bytes.
struct WorkingFile {
    QString path;
    qint64 bytes = 0;
};
QList<WorkingFile> abandonedWorkingFiles(const QString &dir);
// Removes them, never following a link; gives those removed.
QList<WorkingFile> sweepWorkingFiles(const QString &dir);

// Our temporary files begin with this and end with ".tmp"; a crash can leave them behind.
inline constexpr char TempPrefix[] = "ZLB~";
// The stem of a temporary file's name made for Name: recognisable and harmless on any file system.
QString tempStem(const QString &name);
// A fresh temporary name for a file made for Name: the prefix, the stem, a random part and ".tmp".
QString tempName(const QString &forName);
// Our temporary files (and working folders, named with TempPrefix) in Dir last changed more than Age
// seconds ago.
QStringList staleTempFiles(const QString &dir, qint64 age = 24 * 3600);

// A folder reached from a root one name at a time, never through a symbolic link, so that what is
// created beneath it stays beneath it even when the tree changes meanwhile.
class SafeDir {
public:
    ~SafeDir();
    SafeDir(SafeDir &&) noexcept;
    SafeDir &operator=(SafeDir &&) noexcept;

    // The root itself may be a link (a user's choice); false with the reason when it is no folder.
    static bool openRoot(const QString &path, SafeDir &out, QString *error);
    // Steps into Name, creating it when missing; false when it is a link or no folder.
    bool descend(const QString &name, QString *error);
    QString path() const;

    enum class Kind { Missing, File, Directory, Link, Other };
    Kind kindOf(const QString &name) const;
    // Creates a new file under a fresh temporary name; never opens an existing file or a link.
    bool createTemp(const QString &forName, QFile &file, QString *tempName, QString *error);
    bool rename(const QString &from, const QString &to, QString *error);
    void remove(const QString &name);
    // Gives the file Name's permission bits to the open File, when Name exists.
    void keepPermissions(const QString &name, QFile &file) const;

    SafeDir();

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace fileops
