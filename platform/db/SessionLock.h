#pragma once

#include <QString>

namespace db {

// The session-lock file of a data directory: a workstation holds one byte, at the offset of the
// student's id, locked for as long as the student's session lasts.
namespace sessionlock {

constexpr const char *FileName = "locks.lck";
// On a PostgreSQL server the lock is the session-level advisory lock (ServerKey, student id), held
// on the workstation's own connection. "QX" in the first key marks this application's locks.
constexpr int ServerKey = 0x5158;

// Whether another program holds the byte of this student locked. The byte is tested, never taken.
// A missing file holds no lock; a file that cannot be opened or tested throws.
bool heldByOther(const QString &dataDir, qint64 studentId);

// Takes the student's byte without waiting, as a workstation does at log-in, so that no workstation
// logs the student in while it is held: the open lock file, or -1 when a program holds the byte.
// The file is made (mode 0666, as every workstation needs it) when missing; closing it lets go.
int takeByte(const QString &dataDir, qint64 studentId);

} // namespace sessionlock
} // namespace db
