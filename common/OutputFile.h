#pragma once

#include <QFile>
#include <QIODevice>
#include <QSaveFile>
#include <QString>
#include <QStringList>
#include <atomic>

// Folders whose files no output may replace: the data directories of the databases in use. Every
// connection to a data directory adds its own.
void protectOutputFolder(const QString &dir);
QStringList protectedOutputFolders();

// Why FileName may not be written as an output, links followed, or empty when it may: it is a file
// of a protected folder (the live database, its journal, the session locks), of Extra, or a folder.
QString outputRefusal(const QString &fileName, const QStringList &extra = {});

// Whether Name exists, links followed, and is neither a regular file nor a folder: a FIFO, a device.
bool isSpecialFile(const QString &name);

// An output file written whole or not at all. A regular file, or a new one, is written under a
// temporary name beside it and takes its name only when every write and the final flush succeeded,
// so a failure leaves the old file as it was. A FIFO or a device is written directly, never
// replaced. Every failed write or seek is remembered, whatever the writer made of it.
class OutputFile : public QIODevice {
    Q_OBJECT
public:
    explicit OutputFile(const QString &fileName, const QStringList &protectedFolders = {});
    ~OutputFile() override;

    // Opens for writing; false, with errorString() saying why, when the target is refused or
    // cannot be created.
    bool open();
    // Finishes the file; false, with errorString() saying why, when anything failed on the way.
    bool commit();
    // Writes the rest of In's bytes, in order; false, with errorString() saying why, when a read or
    // a write failed.
    bool copyFrom(QIODevice &in);
    // Drops what was written; a regular target keeps its old content.
    void cancel();

    QString fileName() const { return m_name; }
    // A set flag makes a write into a FIFO or a device that waits for its reader give up when a
    // signal interrupts it.
    void setCancel(const std::atomic<bool> *cancel) { m_cancel = cancel; }
    // A FIFO or a device: written in order only.
    bool direct() const { return m_direct; }
    bool isSequential() const override;
    bool seek(qint64 pos) override;
    qint64 size() const override;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 len) override;

private:
    QFileDevice &target();
    void failed(const QString &why);
    void closeDirect();

    QString m_name;
    QStringList m_protected;
    QSaveFile m_save;
    QFile m_file;
    int m_fd = -1; // a FIFO or a device, written without the retries that would outlast a stop
    bool m_direct = false;
    const std::atomic<bool> *m_cancel = nullptr;
    QString m_error;
};
