#include "archive/ZLBArchive.h"

#include "archive/ZlibCodec.h"
#include "common/Codepage.h"
#include "common/Paths.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <filesystem>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {
constexpr qint64 IoChunk = 256 * 1024;
// Deflate never shrinks data more than about 1032 to 1; a declared size beyond that is a lie.
constexpr qint64 MaxRatio = 1032;
constexpr qint64 MaxField = std::numeric_limits<qint32>::max();

QString message(const char *text, const QString &arg)
{
    return QString::fromLatin1(text).arg(arg);
}

// A name as the file system would take it: no separators, no drive, nothing that climbs out.
bool safeName(const QByteArray &name)
{
    if (name.isEmpty() || name == "." || name == "..") return false;
    for (char c : name)
        if (c == '\\' || c == '/' || c == ':' || c == '\0') return false;
    return true;
}

bool safePath(const QByteArray &path)
{
    for (const QByteArray &part : path.split('\\')) {
        if (part.isEmpty()) continue;
        if (part == "." || part == ".." || part.contains('/') || part.contains(':') || part.contains('\0'))
            return false;
    }
    return true;
}

void syncToDisk(QFile &f)
{
    f.flush();
#ifdef Q_OS_UNIX
    ::fsync(f.handle());
#endif
}
} // namespace

TZLBArchive::TZLBArchive(QObject *parent) : QObject(parent) {}

TZLBArchive::~TZLBArchive()
{
    m_destroying = true;
    if (!m_fileName.isEmpty() || m_new) CloseArchive();
}

void TZLBArchive::fail(const QString &msg) const
{
    throw EZLBArchive(msg);
}

void TZLBArchive::setActive(bool on)
{
    if (on == m_active) return;
    if (on)
        OpenArchive(m_archiveName);
    else
        CloseArchive();
}

void TZLBArchive::setArchiveName(const QString &name)
{
    if (name == m_archiveName) return;
    CloseArchive();
    m_archiveName = name;
}

void TZLBArchive::setDesigntimeName(const QString &name)
{
    if (name == m_designtimeName) return;
    CloseArchive();
    m_designtimeName = name;
}

int TZLBArchive::percentage(qint64 done, qint64 total)
{
    if (total <= 0) return 0;
    const qint64 scaled = done * 100;
    qint64 q = scaled / total;
    const qint64 r = scaled % total;
    if (2 * r > total || (2 * r == total && (q & 1))) ++q;
    return int(q);
}

void TZLBArchive::progress(Stage, const QString &msg, qint64 done, qint64 total)
{
    if (OnProgress && !m_destroying) OnProgress(msg, percentage(done, total));
}

void TZLBArchive::idle(const QString &msg)
{
    if (OnProgress && !m_destroying) OnProgress(msg, 0);
}

void TZLBArchive::checkOpen() const
{
    if (m_fileName.isEmpty()) fail(QStringLiteral("No archive is currently open"));
}

void TZLBArchive::openRead(QFile &f) const
{
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        fail(message("Unable to open file (%1)", m_fileName));
}

quint32 TZLBArchive::CalcCRC(QIODevice *stream, qint64 skipTail)
{
    const qint64 keep = stream->pos();
    const qint64 end = stream->size() - skipTail;
    quint32 crc = 0;
    std::vector<char> buf(static_cast<size_t>(IoChunk * 4));
    stream->seek(0);
    qint64 pos = 0;
    while (pos < end) {
        const qint64 n = stream->read(buf.data(), std::min<qint64>(qint64(buf.size()), end - pos));
        if (n <= 0) break;
        crc = zlibcodec::crc32(crc, buf.data(), n);
        pos += n;
    }
    stream->seek(keep);
    return crc;
}

bool TZLBArchive::OpenArchive(const QString &fileName)
{
    CloseArchive();
    m_fileName = fileName;
    if (fileName.isEmpty()) return false;
    try {
        if (!QFileInfo::exists(localPath(fileName))) fail(QStringLiteral("Archive file not found"));
        QFile f(localPath(fileName));
        if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            fail(message("Unable to open file (%1)", fileName));
        const qint64 length = f.size();
        if (length > 0 && length < TZLBTrailer::Size)
            fail(QStringLiteral("The archive file appears to be corrupted"));
        if (length > 0) {
            const quint32 crc = CalcCRC(&f, TZLBTrailer::Size);
            f.seek(length - TZLBTrailer::Size);
            const QByteArray raw = f.read(TZLBTrailer::Size);
            if (raw.size() != TZLBTrailer::Size)
                fail(QStringLiteral("The archive file appears to be corrupted"));
            m_trailer = TZLBTrailer::decode(raw.constData());
            if (m_trailer.crc != crc) fail(QStringLiteral("The archive file appears to be corrupted"));
        } else {
            m_trailer = TZLBTrailer{0, 0, 0, 0, 0, 0};
        }
        m_fileLength = length;
        try {
            loadRegistry(f, length);
            if (OnArchiveOpened && !m_destroying) OnArchiveOpened(this);
        } catch (...) {
            CloseArchive();
            fail(QStringLiteral("Unable to read archive file list"));
        }
    } catch (...) {
        m_fileName.clear();
        m_records.clear();
        m_trailer = TZLBTrailer();
        throw;
    }
    idle(m_fileName);
    m_active = true;
    return true;
}

void TZLBArchive::loadRegistry(QFile &f, qint64 length)
{
    m_records.clear();
    const qint64 count = m_trailer.count;
    if (count == 0) return;
    const qint64 regEnd = length - TZLBTrailer::Size;
    // Every number is checked against the file before it is used.
    if (count < 0 || m_trailer.registryOffset < 0 || m_trailer.registryOffset > regEnd) fail(QString());
    const qint64 available = regEnd - m_trailer.registryOffset;
    const qint64 want = count * TZLBFileInfo::Size;
    if (m_trailer.registryCompressed ? want > available * MaxRatio + 1024 : want > available) fail(QString());
    if (!f.seek(m_trailer.registryOffset)) fail(QString());

    QByteArray records;
    if (m_trailer.registryCompressed) {
        records.resize(want);
        zlibcodec::Inflater inflater;
        std::vector<char> in(4096);
        qint64 produced = 0, left = available;
        const char *p = nullptr;
        qint64 inLen = 0;
        while (produced < want) {
            if (inLen == 0) {
                if (left == 0) fail(QString());
                inLen = f.read(in.data(), std::min<qint64>(qint64(in.size()), left));
                if (inLen <= 0) fail(QString());
                left -= inLen;
                p = in.data();
            }
            bool ended = false;
            const qint64 n = inflater.inflate(p, inLen, records.data() + produced,
                                              std::min<qint64>(4096, want - produced), &ended);
            if (n < 0 || (n == 0 && ended)) fail(QString());
            produced += n;
            if (n > 0)
                progress(Stage::ReadingRegistry, QStringLiteral("Extracting archive registry"), produced,
                         want);
        }
    } else {
        records = f.read(want);
        if (records.size() != want) fail(QString());
    }
    m_records.reserve(count);
    for (qint64 i = 0; i < count; ++i)
        m_records.append(TZLBFileInfo::decode(records.constData() + i * TZLBFileInfo::Size));
}

void TZLBArchive::CreateArchive(const QString &fileName)
{
    CloseArchive();
    if (fileName.isEmpty()) return;
    if (QFileInfo::exists(localPath(fileName))) fail(QStringLiteral("File already exists"));
    m_fileName = fileName;
    m_new = true;
    if (OnArchiveOpened && !m_destroying) OnArchiveOpened(this);
}

void TZLBArchive::CloseArchive()
{
    m_records.clear();
    m_new = false;
    m_trailer = TZLBTrailer();
    m_fileLength = 0;
    m_fileName.clear();
    idle(QString());
    m_active = false;
}

int TZLBArchive::FileCount() const
{
    checkOpen();
    return int(m_records.size());
}

void TZLBArchive::GetFileInfo(int index, TZLBFileInfo &info) const
{
    if (index < 0 || index >= m_records.size()) fail(QStringLiteral("Index out of bounds"));
    info = m_records.at(index);
}

TZLBFileInfo TZLBArchive::fileInfo(int index) const
{
    TZLBFileInfo info;
    GetFileInfo(index, info);
    return info;
}

int TZLBArchive::indexOfKey(const QByteArray &key) const
{
    const QByteArray k = asciiLower(key);
    for (int i = 0; i < m_records.size(); ++i)
        if (asciiLower(m_records[i].key()) == k) return i;
    return -1;
}

QByteArray TZLBArchive::memberKeyFor(const QString &fileName, bool withDirectory) const
{
    QString dir = extractFilePath(fileName);
    const QString name = fileName.mid(dir.size());
    if (!withDirectory) return toWin1250(name).left(255);
    dir.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (SavePaths) {
        const int colon = int(dir.indexOf(QLatin1Char(':')));
        if (colon >= 0) dir = dir.mid(colon + 1);
    }
    return toWin1250(dir).left(255) + toWin1250(name).left(255);
}

int TZLBArchive::IndexOfFile(const QString &fileName) const
{
    checkOpen();
    return indexOfKey(memberKeyFor(fileName, true));
}

void TZLBArchive::copyMember(QFile &archive, int index, const std::function<void(const char *, qint64)> &out)
{
    const TZLBFileInfo &info = m_records.at(index);
    const QString corrupt = QStringLiteral("File (%1) is corrupt").arg(index);
    const qint64 size = info.uncompressedSize;
    const qint64 limit = m_trailer.registryOffset; // member data lies in front of the registry
    if (size < 0 || info.dataOffset < 0 || info.dataOffset > limit) fail(corrupt);
    const qint64 room = limit - info.dataOffset;
    const QString msg = QStringLiteral("Extracting %1").arg(info.fileName());
    if (!archive.seek(info.dataOffset)) fail(corrupt);
    std::vector<char> buf(static_cast<size_t>(IoChunk));
    qint64 done = 0;
    if (info.stored) {
        if (size > room) fail(corrupt);
        while (done < size) {
            const qint64 n = archive.read(buf.data(), std::min<qint64>(IoChunk, size - done));
            if (n <= 0) fail(corrupt);
            done += n;
            progress(Stage::Extracting, msg, done, size);
            out(buf.data(), n);
        }
        return;
    }
    // The stored size bounds the input; the declared size must be one deflate could give from it.
    const qint64 input = info.storedSize > 0 ? std::min<qint64>(info.storedSize, room) : room;
    if (info.storedSize < 0 || size > input * MaxRatio + 1024) fail(corrupt);
    zlibcodec::Inflater inflater;
    std::vector<char> in(static_cast<size_t>(IoChunk));
    qint64 left = input, inLen = 0;
    const char *p = nullptr;
    while (done < size) {
        if (inLen == 0) {
            if (left == 0) fail(corrupt);
            inLen = archive.read(in.data(), std::min<qint64>(qint64(in.size()), left));
            if (inLen <= 0) fail(corrupt);
            left -= inLen;
            p = in.data();
        }
        bool ended = false;
        const qint64 n =
            inflater.inflate(p, inLen, buf.data(), std::min<qint64>(IoChunk, size - done), &ended);
        if (n < 0 || (n == 0 && ended)) fail(corrupt);
        if (n == 0) continue;
        done += n;
        progress(Stage::Extracting, msg, done, size);
        out(buf.data(), n);
    }
}

QString TZLBArchive::destinationDirectory(const QString &destPath, const QString &storedPath)
{
    QString d = destPath + storedPath;
#ifndef Q_OS_WIN
    d.replace(QLatin1Char('/'), QLatin1Char('\\'));
#endif
    // Doubled backslashes become one, except the pair that starts a network path.
    const bool network = d.startsWith(QLatin1String("\\\\"));
    QString rest = network ? d.mid(2) : d;
    while (rest.contains(QLatin1String("\\\\")))
        rest.replace(QLatin1String("\\\\"), QLatin1String("\\"));
    d = network ? QStringLiteral("\\\\") + rest : rest;
    if (d.endsWith(QLatin1Char('\\')) && d.size() > 1) d.chop(1);
    return d;
}

void TZLBArchive::checkExtractable(int index, const TZLBFileInfo &info) const
{
    if (!safeName(info.name) || (ExtractWithPath && !safePath(info.path)))
        fail(QStringLiteral("File (%1) has an unsafe name or path (%2) and is not extracted")
                 .arg(index)
                 .arg(info.filePath() + info.fileName()));
}

void TZLBArchive::ExtractFiles(const QString &destPath)
{
    checkOpen();
    QFile archive(localPath(m_fileName));
    openRead(archive);
    const QString archiveName = m_fileName;
    try {
        const QString root = QDir::cleanPath(QDir(localPath(destPath)).absolutePath());
        for (int i = 0; i < m_records.size(); ++i) {
            const TZLBFileInfo info = m_records.at(i);
            checkExtractable(i, info);
            const QString d = destinationDirectory(destPath, ExtractWithPath ? info.filePath() : QString());
            const QString local = localPath(d);
            if (!QDir().mkpath(local) || !QFileInfo(local).isDir())
                fail(QStringLiteral("Unable to create destination path"));
            // Nothing is written outside the destination, not even through a link inside it.
            const QString real = QFileInfo(local).canonicalFilePath();
            const QString realRoot = QFileInfo(root).canonicalFilePath();
            if (real != realRoot && !real.startsWith(realRoot + QLatin1Char('/')))
                fail(QStringLiteral("File (%1) has an unsafe name or path (%2) and is not extracted")
                         .arg(i)
                         .arg(info.filePath() + info.fileName()));
            const QString target = d + QLatin1Char('\\') + info.fileName();
            const QString targetLocal = local + QLatin1Char('/') + info.fileName();
            const QFileInfo targetInfo(targetLocal);
            if (targetInfo.isSymLink())
                fail(QStringLiteral("File (%1) has an unsafe name or path (%2) and is not extracted")
                         .arg(i)
                         .arg(info.filePath() + info.fileName()));
            if (targetInfo.exists()) {
                bool replace = true;
                if (OnReplaceFile) {
                    replace = false;
                    OnReplaceFile(localPath(target), replace);
                }
                if (!replace) continue;
            }
            QFile out(targetLocal);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw EInOutError(
                    QStringLiteral("Cannot create file \"%1\". %2").arg(targetLocal, out.errorString()));
            quint32 crc = 0;
            copyMember(archive, i, [&](const char *p, qint64 n) {
                if (out.write(p, n) != n)
                    throw EInOutError(
                        QStringLiteral("Cannot write file \"%1\". %2").arg(targetLocal, out.errorString()));
                if (CheckCRC) crc = zlibcodec::crc32(crc, p, n);
            });
            out.close();
            if (CheckCRC && crc != info.crc) fail(QStringLiteral("File (%1) is corrupt").arg(i));
            if (OnFileExtracted && !m_destroying) OnFileExtracted(destPath + info.fileName());
        }
    } catch (...) {
        archive.close();
        idle(archiveName);
        throw;
    }
    archive.close();
    idle(archiveName);
}

bool TZLBArchive::ExtractToStream(int index, QIODevice *stream)
{
    TZLBFileInfo info;
    GetFileInfo(index, info);
    QFile archive(localPath(m_fileName));
    openRead(archive);
    copyMember(archive, index, [stream](const char *p, qint64 n) {
        if (stream->write(p, n) != n) throw EInOutError(QStringLiteral("Stream write error"));
    });
    if (CheckCRC && CalcCRC(stream, 0) != info.crc)
        fail(QStringLiteral("File (%1) failed CRC check").arg(index));
    archive.close();
    return true;
}

void TZLBArchive::VerifyFile(int index)
{
    TZLBFileInfo info;
    GetFileInfo(index, info);
    QFile archive(localPath(m_fileName));
    openRead(archive);
    quint32 crc = 0;
    copyMember(archive, index, [&crc](const char *p, qint64 n) { crc = zlibcodec::crc32(crc, p, n); });
    if (crc != info.crc) fail(QStringLiteral("File (%1) failed CRC check").arg(index));
}

void TZLBArchive::ExtractFileToStream(QIODevice *stream, const QString &fileName)
{
    checkOpen();
    const int index = indexOfKey(toWin1250(fileName));
    if (index < 0) fail(QStringLiteral("File not found in archive"));
    const TZLBFileInfo &info = m_records.at(index);
    if (ExtractToStream(index, stream) && OnStreamExtracted && !m_destroying)
        OnStreamExtracted(info.filePath() + info.fileName());
    idle(m_fileName);
}

QString TZLBArchive::MakeTempFileName()
{
    // Beside the archive, so the final rename stays on one file system; created exclusively under a
    // name nobody can guess.
    const QString dir = QFileInfo(localPath(m_fileName)).absolutePath();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name =
            QDir(dir).filePath(QStringLiteral("ZLB%1.tmp")
                                   .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0')));
        QFile f(name);
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return name;
        if (!QFileInfo(dir).isDir()) break;
    }
    throw EInOutError(QStringLiteral("Unable to create a temporary file in %1").arg(dir));
}

void TZLBArchive::AddDirectory(const QString &dir, QStringList &fileList)
{
    QStringList files;
    QDirIterator it(localPath(dir), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QStringList entries;
    while (it.hasNext())
        entries << it.next();
    entries.sort();
    for (const QString &e : std::as_const(entries)) {
        const QFileInfo fi(e);
        if (fi.isDir() && !fi.isSymLink())
            AddDirectory(e, fileList); // a subdirectory's files come when the search meets it
        else if (fi.isFile())
            files << e;
    }
    fileList << files;
}

void TZLBArchive::addOne(const QString &file, QFile &out, quint32 &crc, QList<TZLBFileInfo> &records)
{
    QFile in(localPath(file));
    if (!QFileInfo(localPath(file)).isFile() || !in.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw EInOutError(file);
    const qint64 size = in.size();
    const qint64 offset = out.size();
    if (size > MaxField || offset + size > MaxField) throw EInOutError(file); // the format's 2 GiB limit

    TZLBFileInfo info;
    const QString dir = extractFilePath(file);
    info.name = toWin1250(file.mid(dir.size())).left(255);
    if (SavePaths) {
        const QByteArray key = memberKeyFor(file, true);
        info.path = key.left(key.size() - info.name.size());
    }
    info.uncompressedSize = qint32(size);
    info.dataOffset = qint32(offset);

    const quint32 crcBefore = crc;
    auto emitOut = [&](const char *p, qint64 n) {
        if (out.write(p, n) != n) throw EInOutError(file);
        crc = zlibcodec::crc32(crc, p, n);
    };
    auto copyRaw = [&] {
        in.seek(0);
        std::vector<char> buf(static_cast<size_t>(IoChunk * 4));
        quint32 fileCrc = 0;
        qint64 done = 0;
        while (done < size) {
            const qint64 n = in.read(buf.data(), qint64(buf.size()));
            if (n <= 0) throw EInOutError(file);
            fileCrc = zlibcodec::crc32(fileCrc, buf.data(), n);
            emitOut(buf.data(), n);
            done += n;
        }
        info.crc = fileCrc;
        info.stored = 1;
        info.level = 0;
        info.storedSize = qint32(size);
    };

    const int level = zlibLevel(CompressionLevel);
    const QString msg = QStringLiteral("Updating %1").arg(file);
    auto report = [&](qint64 taken, qint64) { progress(Stage::Compressing, msg, taken, size); };
    // Level 0 and empty files can never come out smaller: they are stored as they are.
    if (size == 0 || CompressionLevel == TFileCompressionLevel::fcNone) {
        copyRaw();
    } else if (size <= MemoryCompressLimit) {
        const QByteArray data = in.readAll();
        if (data.size() != size) throw EInOutError(file);
        info.crc = zlibcodec::crc32(0, data.constData(), data.size());
        QByteArray packed;
        qint64 written = 0;
        zlibcodec::Deflater z(
            level, [&](const char *p, qint64 n) { packed.append(p, n); },
            [&](qint64 taken, qint64 w) {
                // The compressor reports at every 64 KiB of output it completes.
                for (qint64 mark = (written / 65536 + 1) * 65536; mark <= w; mark += 65536)
                    report(taken, mark);
                written = w;
            });
        z.write(data.constData(), data.size());
        z.finish();
        if (packed.size() < size) {
            emitOut(packed.constData(), packed.size());
            info.stored = 0;
            info.level = quint8(CompressionLevel);
            info.storedSize = qint32(packed.size());
        } else {
            emitOut(data.constData(), data.size());
            info.stored = 1;
            info.storedSize = qint32(size);
        }
    } else {
        // Large members stream straight into the new archive, compressed on several threads; if
        // the result is not smaller, it is cut off again and the bytes are stored as they are.
        quint32 fileCrc = 0;
        {
            zlibcodec::ParallelDeflater z(level, CompressionThreads, emitOut, report);
            std::vector<char> buf(static_cast<size_t>(IoChunk * 4));
            qint64 done = 0;
            while (done < size) {
                const qint64 n = in.read(buf.data(), qint64(buf.size()));
                if (n <= 0) throw EInOutError(file);
                fileCrc = zlibcodec::crc32(fileCrc, buf.data(), n);
                z.write(buf.data(), n);
                done += n;
            }
            z.finish();
        }
        const qint64 packed = out.size() - offset;
        if (packed < size) {
            info.crc = fileCrc;
            info.stored = 0;
            info.level = quint8(CompressionLevel);
            info.storedSize = qint32(packed);
        } else {
            out.resize(offset);
            out.seek(offset);
            crc = crcBefore;
            copyRaw();
        }
    }
    records.append(info);
}

void TZLBArchive::writeRegistryTo(QIODevice *stream, const QList<TZLBFileInfo> &records, quint32 crcSoFar,
                                  bool crcKnown)
{
    stream->seek(stream->size());
    const qint64 offset = stream->size();
    if (offset > MaxField) throw EInOutError(QStringLiteral("The archive would exceed 2 GiB"));
    QByteArray raw(records.size() * TZLBFileInfo::Size, '\0');
    for (int i = 0; i < records.size(); ++i)
        records[i].encode(raw.data() + qsizetype(i) * TZLBFileInfo::Size);

    TZLBTrailer t;
    t.count = qint32(records.size());
    t.registryOffset = qint32(offset);
    QByteArray packed;
    try {
        qint64 written = 0;
        zlibcodec::Deflater z(
            zlibLevel(CompressionLevel), [&](const char *p, qint64 n) { packed.append(p, n); },
            [&](qint64 taken, qint64 w) {
                for (qint64 mark = (written / 65536 + 1) * 65536; mark <= w; mark += 65536)
                    progress(Stage::WritingRegistry, QStringLiteral("Writing archive registry"), taken,
                             raw.size());
                written = w;
            });
        z.write(raw.constData(), raw.size());
        z.finish();
        t.registryStoredSize = qint32(packed.size());
        t.registryCompressed = 1;
    } catch (const EInOutError &) {
        packed = raw;
        t.registryStoredSize = 0;
        t.registryCompressed = 0;
    }
    if (stream->write(packed) != packed.size())
        throw EInOutError(QStringLiteral("Unable to write the archive registry"));
    t.crc = crcKnown ? zlibcodec::crc32(crcSoFar, packed.constData(), packed.size()) : CalcCRC(stream, 0);
    const QByteArray trailer = t.encode();
    if (stream->write(trailer) != trailer.size())
        throw EInOutError(QStringLiteral("Unable to write the archive trailer"));
}

void TZLBArchive::WriteRegistry(QIODevice *stream)
{
    writeRegistryTo(stream, m_records, 0, false);
}

bool TZLBArchive::AddFiles(QStringList &fileList)
{
    checkOpen();
    for (int i = 0; i < fileList.size();) {
        const QFileInfo fi(localPath(fileList[i]));
        if (fi.isDir()) {
            const QString dir = fileList.takeAt(i);
            if (RecursePaths) AddDirectory(dir, fileList);
        } else {
            ++i;
        }
    }
    const QString tempName = MakeTempFileName();
    QFile out(tempName);
    if (!out.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        QFile::remove(tempName);
        fail(message("Unable to open file (%1)", tempName));
    }
    const QString archiveName = m_fileName;
    bool renamed = false;
    try {
        quint32 crc = 0;
        QList<TZLBFileInfo> records = m_records;
        if (!m_new) {
            // Old members keep their bytes and offsets: copied as they are, never inflated.
            QFile old(localPath(archiveName));
            if (!old.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
                fail(message("Unable to open file (%1)", archiveName));
            std::vector<char> buf(static_cast<size_t>(IoChunk * 4));
            qint64 left = m_trailer.registryOffset;
            if (left < 0 || left > old.size()) fail(message("Unable to open file (%1)", archiveName));
            while (left > 0) {
                const qint64 n = old.read(buf.data(), std::min<qint64>(qint64(buf.size()), left));
                if (n <= 0) fail(message("Unable to open file (%1)", archiveName));
                if (out.write(buf.data(), n) != n) throw EInOutError(tempName);
                crc = zlibcodec::crc32(crc, buf.data(), n);
                left -= n;
            }
        }
        while (!fileList.isEmpty()) {
            const QString file = fileList.first();
            const QByteArray key = memberKeyFor(file, SavePaths);
            // The records so far hold the archive's members and the files added in this call.
            const QByteArray lowered = asciiLower(key);
            const bool known = std::any_of(records.cbegin(), records.cend(), [&](const TZLBFileInfo &r) {
                return asciiLower(r.key()) == lowered;
            });
            if (known && OnErrorLogged) OnErrorLogged(message("%1 already exists in the archive", file));
            const qint64 sizeBefore = out.size();
            const quint32 crcBefore = crc;
            try {
                addOne(file, out, crc, records);
            } catch (const std::exception &) {
                out.resize(sizeBefore);
                out.seek(sizeBefore);
                crc = crcBefore;
                if (OnErrorLogged) OnErrorLogged(message("Unable to open file (%1)", file));
            }
            fileList.removeFirst();
        }
        writeRegistryTo(&out, records, crc, true);
        syncToDisk(out);
        out.close();
        std::error_code ec;
        std::filesystem::rename(QFile::encodeName(tempName).toStdString(),
                                QFile::encodeName(localPath(archiveName)).toStdString(), ec);
        if (ec) {
            QFile::remove(localPath(archiveName));
            std::filesystem::rename(QFile::encodeName(tempName).toStdString(),
                                    QFile::encodeName(localPath(archiveName)).toStdString(), ec);
        }
        if (ec) throw EInOutError(tempName);
        renamed = true;
        CloseArchive();
        OpenArchive(archiveName);
    } catch (const std::exception &) {
        if (!renamed) {
            out.close();
            QFile::remove(tempName);
        }
        return false;
    }
    return true;
}
