#pragma once

#include <QString>
#include <cstdint>

// The operating system's part of a workstation: the byte lock and the stop request. Everything
// that differs between POSIX and Windows stays here.

// One byte of a file locked for writing, for as long as the object lives. Open-file-description
// locks on POSIX and LockFileEx on Windows: both are dropped by the system when the process dies.
class ByteLock {
public:
    ByteLock() = default;
    ByteLock(const ByteLock &) = delete;
    ByteLock &operator=(const ByteLock &) = delete;
    ~ByteLock() { release(); }

    enum class Result { Taken, HeldElsewhere };
    // Creates the file readable and writable by every user when it is missing. Throws StationError
    // when the file cannot be opened.
    Result take(const QString &file, std::int64_t offset);
    void release();
    bool held() const { return m_handle != Invalid; }

private:
    static constexpr std::intptr_t Invalid = -1;
    std::intptr_t m_handle = Invalid;
};

// Holds Ctrl+C and a termination request back until waitForStopRequest takes them; call before
// any thread starts.
void holdStopRequests();
void waitForStopRequest();

// Ctrl+C or a termination request only sets stopRequested(), so a long run ends early and still
// reports; a second one ends the program at once.
void noteStopRequests();
bool stopRequested();

// Raises the limit of open files as far as the system allows, up to `needed`; returns the limit
// now in force.
std::int64_t raiseOpenFileLimit(std::int64_t needed);
