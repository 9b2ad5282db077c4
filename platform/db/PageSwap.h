#pragma once

#include "platform/db/SqliteHandle.h"

#include <QString>
#include <atomic>
#include <memory>

namespace db::copy {

// A copy laid over a live database file in one write transaction of the engine. The engine's own
// rollback journal is written here, in large blocks, with every page of the file as it was; until
// the journal is deleted, a crash, a failed check or a cancel leaves the old database, which the
// next program to open the file plays back. The engine's lock keeps the workstations out meanwhile,
// and the live file is written through the engine's own handle, so no descriptor of ours closing
// can drop that lock.
class PageSwap {
public:
    PageSwap(const QString &live, const QString &copy);
    // Rolls back whatever was not committed.
    ~PageSwap();
    PageSwap(const PageSwap &) = delete;
    PageSwap &operator=(const PageSwap &) = delete;

    // Takes the write lock and lays the copy over the file, the journal first; once Stop is set it
    // ends early, leaving the rest to rollBack. False, with nothing touched, when the file keeps a
    // write-ahead log, or is not whole pages: such a journal cannot play it back.
    bool lay(const std::atomic<bool> &stop);
    // How far lay has come; read from any thread.
    int percent() const { return m_percent.load(); }
    // Deletes the journal: from here on the file holds the copy.
    void commit();
    // Plays the journal back; false when it is left for the next program that opens the file.
    bool rollBack();

private:
    void writeJournal(sqlite3_file *file, const std::atomic<bool> &stop);
    void writeCopy(sqlite3_file *file, const std::atomic<bool> &stop);
    void release();

    QString m_live, m_copy, m_journal;
    std::unique_ptr<Handle> m_lock;
    qint64 m_size = 0;
    int m_pageSize = 0;
    quint32 m_counter = 0, m_cookie = 0;
    bool m_journalMade = false, m_fileTouched = false, m_done = false;
    std::atomic<int> m_percent{0};
};

} // namespace db::copy
