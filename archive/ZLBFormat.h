#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

// Compression levels of members and registry; the ordinal is stored in each member record.
enum class TFileCompressionLevel : quint8 { fcNone = 0, fcFastest = 1, fcDefault = 2, fcMaximum = 3 };
int zlibLevel(TFileCompressionLevel level);

// One member record: 532 bytes on disk, little-endian.
struct TZLBFileInfo {
    static constexpr int Size = 532;

    QByteArray name; // single-byte (Windows-1250) text, at most 255 bytes
    QByteArray path; // directory with backslashes, empty unless paths are saved
    qint32 uncompressedSize = 0;
    qint32 storedSize = 0;
    qint32 dataOffset = 0;
    quint32 crc = 0;
    quint8 stored = 0; // 1: the data block is the bytes unchanged
    quint8 level = 0;  // ordinal of the level used; 0 when stored

    QString fileName() const;
    QString filePath() const;
    // The member's identity: path followed by name.
    QByteArray key() const { return path + name; }

    void encode(char *out) const;
    static TZLBFileInfo decode(const char *in);
};

// The 36 bytes at the end of every archive.
struct TZLBTrailer {
    static constexpr int Size = 36;

    quint32 crc = 0;
    qint32 count = 0;
    qint32 format = 1;
    qint32 registryStoredSize = 0;
    qint32 registryOffset = 0;
    quint8 registryCompressed = 0;

    QByteArray encode() const;
    static TZLBTrailer decode(const char *in);
};

// Lower-cases the ASCII letters A to Z only, as member names are compared.
QByteArray asciiLower(QByteArray s);
