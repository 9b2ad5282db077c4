// Opens, lists and extracts arbitrary bytes as an archive. Any outcome but one of the component's
// errors or a sound result (a crash, a hang, a huge allocation, a file outside the destination) is a
// finding.
#include "archive/ZLBArchive.h"
#include "archive/ZlibCodec.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace {
QTemporaryDir *workDir()
{
    static QTemporaryDir *dir = [] {
        static int argc = 1;
        static char name[] = "fuzz_archive";
        static char *argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
        return new QTemporaryDir;
    }();
    return dir;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QTemporaryDir *dir = workDir();
    const QString root = dir->path();
    const QString arc = root + QStringLiteral("/in.qxd");
    const QString dest = root + QStringLiteral("/box/dest/");
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // With the last (reserved) byte's top bit set the trailer CRC is made right, so that mutations
    // reach the registry and member readers instead of stopping at the checksum.
    if (size >= 36 && (data[size - 1] & 0x80)) {
        const quint32 crc = zlibcodec::crc32(0, bytes.constData(), bytes.size() - 36);
        for (int i = 0; i < 4; ++i)
            bytes[bytes.size() - 36 + i] = char(crc >> (8 * i));
    }
    {
        QFile f(arc);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        f.write(bytes);
    }
    TZLBArchive a;
    a.ExtractWithPath = size > 0 && (data[0] & 1);
    a.CheckCRC = size > 0 && (data[0] & 2);
    try {
        a.OpenArchive(arc);
        for (int i = 0; i < a.FileCount(); ++i) {
            const TZLBFileInfo info = a.fileInfo(i);
            (void)info.fileName();
            (void)info.filePath();
            QBuffer buf;
            buf.open(QIODevice::ReadWrite);
            try {
                a.ExtractToStream(i, &buf);
            } catch (const Exception &) {
            }
            if (buf.size() > std::max<qint64>(0, info.uncompressedSize)) std::abort();
        }
        a.ExtractFiles(dest);
    } catch (const Exception &) {
    }
    // Nothing may be written beside the destination.
    QDirIterator it(root + QStringLiteral("/box"),
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        if (!f.startsWith(root + QStringLiteral("/box/dest"))) {
            std::fprintf(stderr, "written outside the destination: %s\n", qPrintable(f));
            std::abort();
        }
    }
    QDir(root + QStringLiteral("/box")).removeRecursively();
    return 0;
}
