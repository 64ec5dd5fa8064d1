#pragma once

// Intel HEX text built in tests, so that firmware files need no binary fixtures.

#include <QByteArray>
#include <QList>
#include <QPair>

namespace IntelHexText {

// One record with its checksum; the line ends as the reader under test expects.
inline QByteArray Record(int type, unsigned int address, const QByteArray& data, const char* eol = "\r\n")
{
    QByteArray record;
    record.append(char(data.size()));
    record.append(char((address >> 8) & 0xFF));
    record.append(char(address & 0xFF));
    record.append(char(type));
    record.append(data);
    unsigned int sum = 0;
    for (char c : record)
        sum += quint8(c);
    record.append(char((0x100 - (sum & 0xFF)) & 0xFF));
    return ':' + record.toHex().toUpper() + eol;
}

inline QByteArray EndRecord(const char* eol = "\r\n")
{
    return Record(1, 0, QByteArray(), eol);
}

// 16-byte data records of bytes at base; an extended linear address record
// opens the run and each 64 KB bank it crosses into.
inline QByteArray DataRecords(const QByteArray& bytes, quint32 base)
{
    QByteArray text;
    quint32 upper = 0xFFFFFFFFu;
    for (int at = 0; at < bytes.size(); at += 16) {
        const quint32 address = base + quint32(at);
        if ((address >> 16) != upper) {
            upper = address >> 16;
            QByteArray high(2, '\0');
            high[0] = char((upper >> 8) & 0xFF);
            high[1] = char(upper & 0xFF);
            text += Record(4, 0, high);
        }
        text += Record(0, address & 0xFFFF, bytes.mid(at, 16));
    }
    return text;
}

// A whole file of an image at a base address.
inline QByteArray File(const QByteArray& image, quint32 base)
{
    return DataRecords(image, base) + EndRecord();
}

// A whole file of chunks (address, bytes).
inline QByteArray File(const QList<QPair<quint32, QByteArray>>& chunks)
{
    QByteArray text;
    for (const auto& chunk : chunks)
        text += DataRecords(chunk.second, chunk.first);
    return text + EndRecord();
}

} // namespace IntelHexText
