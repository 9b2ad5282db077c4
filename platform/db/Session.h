#pragma once

#include <QString>
#include <functional>

namespace db {

// Engine-wide settings of one database session: lock retries and the private (temporary) directory.
class Session {
public:
    QString sessionName;
    int lockRetryCount = 15;
    int lockWaitTime = 100; // milliseconds between two tries
    std::function<void(Session &)> onStartup;

    void start();
    bool started() const { return m_started; }
    QString privateDir() const { return m_privateDir; }
    void setPrivateDir(const QString &dir);

private:
    bool m_started = false;
    QString m_privateDir;
};

} // namespace db
