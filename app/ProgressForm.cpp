#include "app/ProgressForm.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QPushButton>
#include <QtConcurrent/QtConcurrentRun>

ProgressForm::ProgressForm(const QString &caption, QWidget *parent) : QProgressDialog(parent)
{
    setWindowTitle(caption);
    setWindowModality(Qt::WindowModal);
    setAutoReset(false);
    setAutoClose(false);
    setMinimumDuration(0);
    setRange(0, 100);
    setMinimumWidth(420);
    // The dialog's own answer to Cancel hides it; here it only asks the work to stop.
    disconnect(this, &QProgressDialog::canceled, this, &QProgressDialog::cancel);
    connect(this, &QProgressDialog::canceled, this, &ProgressForm::askToStop);
}

void ProgressForm::askToStop()
{
    if (m_replacing || m_cancel) return;
    m_cancel = true;
    setLabelText(tr("%1 — stopping…").arg(m_stage));
    if (auto *button = findChild<QPushButton *>()) button->setEnabled(false);
}

void ProgressForm::reject()
{
    askToStop();
}

void ProgressForm::closeEvent(QCloseEvent *e)
{
    askToStop();
    e->ignore();
}

void ProgressForm::stage(const QString &text, int percent)
{
    m_stage = text;
    if (!m_cancel) setLabelText(text);
    setValue(percent);
    // From here on the operation cannot be stopped: the button would promise what it cannot do.
    if (m_replacing) setCancelButton(nullptr);
}

void ProgressForm::run(const std::function<void(const BackupProgress &)> &work)
{
    BackupProgress progress;
    progress.cancel = &m_cancel;
    progress.replacing = &m_replacing;
    progress.report = [this](const QString &text, int percent) {
        QMetaObject::invokeMethod(
            this, [this, text, percent] { stage(text, percent); }, Qt::QueuedConnection);
    };
    std::exception_ptr failure;
    QFutureWatcher<void> watcher;
    QEventLoop loop;
    connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run([&] {
        try {
            work(progress);
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    show();
    loop.exec();
    // The loop can also end because the application is quitting: the work must be over first.
    watcher.waitForFinished();
    hide();
    if (failure) std::rethrow_exception(failure);
}
