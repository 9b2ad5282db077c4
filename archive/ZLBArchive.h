#pragma once

#include "archive/ZLBFormat.h"
#include "common/Exceptions.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <functional>

class QFile;
class QIODevice;

QX_EXCEPTION_CLASS(EZLBArchive, Exception);

// Reads and writes archives: member data, a registry of 532-byte records and a 36-byte trailer.
class TZLBArchive : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 MemoryCompressLimit = 20971520; // larger members stream through a file

    explicit TZLBArchive(QObject *parent = nullptr);
    ~TZLBArchive() override;

    bool Active() const { return m_active; }
    void setActive(bool on);
    QString ArchiveName() const { return m_archiveName; }
    void setArchiveName(const QString &name);
    QString DesigntimeName() const { return m_designtimeName; }
    void setDesigntimeName(const QString &name);

    TFileCompressionLevel CompressionLevel = TFileCompressionLevel::fcDefault;
    bool ExtractWithPath = false;
    bool CheckCRC = false;
    bool SavePaths = false;
    bool RecursePaths = false;
    // Threads that compress one large member together.
    int CompressionThreads = 2;
    // ExtractToStream refuses a member declared larger than this (0: no limit), so a reader into
    // memory decides how much a hostile archive may make it hold.
    qint64 MaxStreamSize = 0;
    // The most members an archive may list: beyond it the registry is refused unread.
    static constexpr qint64 MaxMembers = 1000000;

    std::function<void(const QString &fileName, bool &replace)> OnReplaceFile;
    std::function<void(const QString &fileName)> OnFileExtracted;
    std::function<void(TZLBArchive *sender)> OnArchiveOpened;
    std::function<void(const QString &fileName)> OnStreamExtracted;
    std::function<void(const QString &msg)> OnErrorLogged;
    std::function<void(const QString &msg, int percentage)> OnProgress;

    bool OpenArchive(const QString &fileName);
    void CreateArchive(const QString &fileName);
    void CloseArchive();
    int FileCount() const;
    void GetFileInfo(int index, TZLBFileInfo &info) const;
    TZLBFileInfo fileInfo(int index) const;
    int IndexOfFile(const QString &fileName) const;
    void ExtractFiles(const QString &destPath);
    bool ExtractToStream(int index, QIODevice *stream);
    void ExtractFileToStream(QIODevice *stream, const QString &fileName);
    // Adds the files (and, with RecursePaths, what lies beneath listed directories) by writing the
    // archive anew; consumes the list. True when the new archive took the archive's name. It never
    // does when a file could not be added whole (except one that vanished, which is logged): then
    // LastError says why.
    bool AddFiles(QStringList &fileList);
    // Why the last AddFiles left the archive as it was, or what went wrong after it was replaced.
    QString LastError() const { return m_lastError; }
    // Inflates member Index and checks its CRC without writing it anywhere.
    void VerifyFile(int index);
    static quint32 CalcCRC(QIODevice *stream, qint64 skipTail);
    void WriteRegistry(QIODevice *stream);
    // Fires OnProgress for the current stage, its message and counts.
    void DoProgress(QObject *Sender);
    // Temporary files that an interrupted run left in the archive's folder more than a day ago.
    static QStringList StaleTempFiles(const QString &archiveName);

    virtual QString MakeTempFileName();
    virtual void AddDirectory(const QString &dir, QStringList &fileList);

    // The folder a member goes to: the destination (and the stored path), doubled backslashes made
    // single except the pair that starts a network path, one trailing backslash removed.
    static QString destinationDirectory(const QString &destPath, const QString &storedPath);

    // done / total as a percentage, halves rounded to the even neighbour.
    static int percentage(qint64 done, qint64 total);

protected:
    // Puts the finished temporary file in the archive's place in one step; false with the reason.
    virtual bool ReplaceArchive(const QString &tempName, const QString &archiveName, QString &error);
    // Bytes free for extraction in Dir; negative when unknown.
    virtual qint64 FreeSpace(const QString &dir) const;

private:
    enum class Stage { Idle, ReadingRegistry, Extracting, Compressing, WritingRegistry };
    void progress(Stage stage, const QString &msg, qint64 done, qint64 total);
    void idle(const QString &msg);
    [[noreturn]] void fail(const QString &msg) const;
    void checkOpen() const;
    int indexOfKey(const QByteArray &key) const;
    QByteArray memberKeyFor(const QString &fileName, bool withDirectory) const;
    void openRead(QFile &f) const;
    void loadRegistry(QFile &f, qint64 length);
    enum CopyFlag {
        // The caller checks the CRC of every byte: zlib's Adler-32 of the same bytes is skipped.
        CopyChecked = 1,
        // Out runs on a thread of its own while the next piece is inflated.
        CopyBehind = 2,
    };
    void copyMember(QFile &archive, int index, const std::function<void(const char *, qint64)> &out,
                    int flags = 0);
    void checkExtractable(int index, const TZLBFileInfo &info) const;
    void extractOne(QFile &archive, int index, const QString &destPath, const QString &root);
    void addOne(const QString &file, QFile &out, quint32 &crc, QList<TZLBFileInfo> &records);
    // The steps of AddFiles.
    void expandDirectories(QStringList &fileList);
    QString createTempFile(QFile &out);
    quint32 copyOldMembers(QFile &out);
    void addListedFiles(QStringList &fileList, QFile &out, quint32 &crc, QList<TZLBFileInfo> &records);
    void finishTempFile(QFile &out, const QList<TZLBFileInfo> &records, quint32 crc);
    void replaceByTempFile(const QString &tempName);
    void readBack();
    void writeRegistryTo(QIODevice *stream, const QList<TZLBFileInfo> &records, quint32 crcSoFar,
                         bool crcKnown);

    bool m_active = false;
    bool m_destroying = false;
    QString m_archiveName;
    QString m_designtimeName;
    QString m_fileName;
    bool m_new = false;
    TZLBTrailer m_trailer;
    qint64 m_fileLength = 0;
    QList<TZLBFileInfo> m_records;
    QString m_lastError;
    Stage m_stage = Stage::Idle;
    QString m_progressMsg;
    qint64 m_done = 0;
    qint64 m_total = 0;
};
