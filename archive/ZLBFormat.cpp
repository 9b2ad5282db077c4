/*
 * Converts the registry records and the trailer of an archive between their fields and fixed byte
 * layouts. Each encode and its decode share the same literal offsets, so a change to one side must
 * be made in the other. Integers pass through put32 and get32, least significant byte first on any
 * host. Names stay raw bytes until fileName or filePath converts them.
 */
#include "archive/ZLBFormat.h"

#include "common/Codepage.h"

#include <cstring>

namespace {
void put32(char *p, quint32 v)
{
    p[0] = char(v);
    p[1] = char(v >> 8);
    p[2] = char(v >> 16);
    p[3] = char(v >> 24);
}

quint32 get32(const char *p)
{
    // Plain char may be signed; without the cast a byte such as 0xF0 would sign-extend and spoil
    // the higher bytes.
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24;
}

void putString(char *p, const QByteArray &s)
{
    // The length must fit one byte, so longer text is cut to 255 bytes; with that byte it fills
    // 256, which is why path starts at offset 256.
    const int n = int(std::min<qsizetype>(s.size(), 255));
    p[0] = char(n);
    std::memcpy(p + 1, s.constData(), size_t(n));
}

QByteArray getString(const char *p)
{
    return QByteArray(p + 1, static_cast<unsigned char>(p[0]));
}
} // namespace

int zlibLevel(TFileCompressionLevel level)
{
    switch (level) {
    case TFileCompressionLevel::fcNone:
        return 0;
    case TFileCompressionLevel::fcFastest:
        return 1;
    case TFileCompressionLevel::fcDefault:
        return 6;
    case TFileCompressionLevel::fcMaximum:
        return 9;
    }
    return 6;
}

QString TZLBFileInfo::fileName() const
{
    return fromWin1250(name);
}

QString TZLBFileInfo::filePath() const
{
    return fromWin1250(path);
}

void TZLBFileInfo::encode(char *out) const
{
    // Clears the unused tail of both strings and the bytes after level, which would otherwise keep
    // the buffer's old contents.
    std::memset(out, 0, Size);
    putString(out, name);
    putString(out + 256, path);
    put32(out + 512, quint32(uncompressedSize));
    put32(out + 516, quint32(storedSize));
    put32(out + 520, quint32(dataOffset));
    put32(out + 524, crc);
    out[528] = char(stored);
    out[529] = char(level);
}

TZLBFileInfo TZLBFileInfo::decode(const char *in)
{
    TZLBFileInfo f;
    f.name = getString(in);
    f.path = getString(in + 256);
    // The cast restores the sign: stored 0xFFFFFFFF reads as -1.
    f.uncompressedSize = qint32(get32(in + 512));
    f.storedSize = qint32(get32(in + 516));
    f.dataOffset = qint32(get32(in + 520));
    f.crc = get32(in + 524);
    f.stored = quint8(in[528]);
    f.level = quint8(in[529]);
    return f;
}

QByteArray TZLBTrailer::encode() const
{
    QByteArray out(Size, '\0');
    put32(out.data(), crc);
    put32(out.data() + 4, quint32(count));
    put32(out.data() + 8, quint32(format));
    put32(out.data() + 12, quint32(registryStoredSize));
    put32(out.data() + 16, quint32(registryOffset));
    out[20] = char(registryCompressed);
    return out;
}

TZLBTrailer TZLBTrailer::decode(const char *in)
{
    TZLBTrailer t;
    t.crc = get32(in);
    t.count = qint32(get32(in + 4));
    t.format = qint32(get32(in + 8));
    t.registryStoredSize = qint32(get32(in + 12));
    t.registryOffset = qint32(get32(in + 16));
    t.registryCompressed = quint8(in[20]);
    return t;
}

QByteArray asciiLower(QByteArray s)
{
    // Bytes above 127 stay unchanged, so accented letters still differ by case.
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}
