// Reads arbitrary bytes as a firmware file: Intel HEX, S-record or ".cyacd"
// text, with or without a "versions.txt" beside it, into a caller's buffer,
// into a filled image, as banked files and as a raw binary; the versions text
// through the "versions.txt" grammar. Each line also goes to the record
// readers on its own, in a buffer of exactly its size.
//
// Input: one byte of choices (bits 0-1 the file kind, bit 2 a versions file,
// bit 3 the file is also bank 3 of a banked image, bit 4 also its bank 5),
// four bytes of load window (start and length in 16-byte units), then the
// file; with a versions file, its text follows the first zero byte.
#include "Files/TorvuFirmwareFile.h"

#include <QFile>
#include <QList>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void Write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(bytes);
}

void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

void ReadEachLine(const QByteArray& text)
{
    TorvuFirmwareFile reader;
    for (const QByteArray& piece : text.split('\n')) {
        QByteArray line(piece.constData(), piece.size());
        line.detach();
        unsigned int address = 0;
        int count = -1, type = -1;
        QByteArray data;
        if (reader.ProcessLine(line, &address, &count, &type, data))
            Check(count >= 0 && count == data.size() && type >= 0, "a record's count differs from its data");
        int arrayId = 0, row = 0;
        if (reader.ProcessCypressLine(line, &arrayId, &row, &count, data))
            Check(count >= 0 && count == data.size(), "a row's count differs from its data");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir* folder = new QTemporaryDir;
    if (size < 5)
        return 0;
    static const char* const kNames[] = {"image.hex", "image.S28", "image.cyacd", "IMAGE.HEX"};
    const QString path = folder->path() + QLatin1Char('/') + QLatin1String(kNames[data[0] & 3]);
    const QString versions = folder->path() + QStringLiteral("/versions.txt");
    const unsigned int start = ((unsigned(data[1]) << 8) | data[2]) * 16u;
    const unsigned int length = ((unsigned(data[3]) << 8) | data[4]) * 16u;
    QByteArray text(reinterpret_cast<const char*>(data) + 5, int(size - 5));
    QFile::remove(versions);
    if (data[0] & 4) {
        const int zero = text.indexOf('\0');
        if (zero >= 0) {
            Write(versions, text.mid(zero + 1));
            text.truncate(zero);
        }
    }
    Write(path, text);

    TorvuFirmwareFile file;
    QByteArray image(int(length), '\0');
    if (file.ReadHexOrSRecFile(path, image, start, length)) {
        Check(file.GetError() == 0, "success with an error");
        Check(image.size() <= int(length), "the image outgrew its window");
    } else {
        Check(file.GetError() == TorvuFirmwareFile::BadLine, "failure without a bad line");
    }
    ReadEachLine(text);

    TorvuFirmwareFile filled;
    if (filled.ReadFirmwareFromFile(path, start, length, data[0])) {
        Check(filled.GetError() == 0 && filled.GetBankMask() == 15, "a filled image without its mask");
        Check(filled.GetImage().size() <= int(length), "the filled image outgrew its window");
    } else {
        Check(filled.GetError() == TorvuFirmwareFile::BadLine, "a filled image failed without a bad line");
    }

    const QString bank3 = folder->path() + QStringLiteral("/bank.h03");
    const QString bank5 = folder->path() + QStringLiteral("/bank.h05");
    QFile::remove(bank3);
    QFile::remove(bank5);
    if (data[0] & 8)
        Write(bank3, text);
    if (data[0] & 16)
        Write(bank5, text);
    TorvuFirmwareFile banked;
    if (banked.ReadFirmwareFromFile(folder->path() + QStringLiteral("/bank.hex"), 0, 0x1C000, 0xFF)) {
        Check(banked.GetError() == 0 && (banked.GetBankMask() & 15) == 15, "a banked image without bank 3");
        Check(banked.GetImage().size() <= 0x1C000, "a banked image outgrew its banks");
    } else {
        const int error = banked.GetError();
        Check(error == TorvuFirmwareFile::CannotOpen || error == TorvuFirmwareFile::BadLine ||
                      error == TorvuFirmwareFile::BanksDisagree,
              "a banked image failed for no reason");
    }

    TorvuFirmwareFile raw;
    if (raw.ReadDataFromRawBinaryFile(path)) {
        const int size = text.size();
        Check(raw.GetImage().size() == size || (size > 14 && raw.GetImage().size() == size - 14),
              "a raw image of another size than its file");
    }

    if (data[0] & 4) {
        for (const TorvuFirmwareFile::VersionsEntry& entry : TorvuFirmwareFile::ReadVersionsFile(versions)) {
            Check(!entry.mFileName.isEmpty() && !entry.mFileName.contains(QLatin1Char(' ')) &&
                          !entry.mFileName.contains(QLatin1Char('#')),
                  "a versions entry whose name is not one word");
        }
    }
    return 0;
}
