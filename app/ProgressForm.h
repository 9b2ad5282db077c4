#pragma once

#include "data/Backup.h"

#include <QProgressDialog>
#include <atomic>
#include <functional>

// Runs a long operation on another thread while the window stays responsive, showing its stage and
// percentage. It stays open until the operation has ended: Cancel, Escape and the close button only
// ask the operation to stop, and do nothing once it says it can no longer be stopped.
class ProgressForm : public QProgressDialog {
    Q_OBJECT
public:
    ProgressForm(const QString &caption, QWidget *parent);
    // Returns when Work has ended; rethrows what it threw.
    void run(const std::function<void(const BackupProgress &)> &work);

public Q_SLOTS:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    void stage(const QString &text, int percent);
    void askToStop();
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_replacing{false};
    QString m_stage;
};
