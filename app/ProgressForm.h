#pragma once

#include "data/Backup.h"

#include <QProgressDialog>
#include <atomic>
#include <functional>

// Runs a long operation on another thread while the window stays responsive, showing its stage and
// percentage; Cancel asks the operation to stop, until it says it can no longer be stopped.
class TProgressForm : public QProgressDialog {
    Q_OBJECT
public:
    TProgressForm(const QString &caption, QWidget *parent);
    // Returns when Work has ended; rethrows what it threw.
    void run(const std::function<void(const BackupProgress &)> &work);

private:
    void stage(const QString &text, int percent);
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_replacing{false};
};
