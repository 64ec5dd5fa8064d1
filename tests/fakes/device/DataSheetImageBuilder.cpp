/*
 * Assembles the byte image of a sensor data sheet from the builder's fields. Build() writes a
 * header of five 16-bit numbers, a body with the measurements and a checksum, then, from version 2
 * on, the extension records with a checksum of their own. ShortNames(), LocalTexts() and
 * Commands() prepare such records, and Descriptor() prepares the bytes a measurement carries.
 * Numbers are stored low byte first, and the override fields change only the stored counts and
 * sizes, not the content.
 */
#include "DataSheetImageBuilder.h"

#include <QPair>
#include <QStringList>
#include <cmath>
#include <cstring>

namespace OstranaTest {

namespace {

// Two bytes per UTF-16 unit and a two-byte zero at the end: "A" gives 41 00 00 00.
QByteArray Ucs2(const QString& text)
{
    QByteArray bytes;
    for (QChar c : text)
        bytes += DataSheetImageBuilder::U16(c.unicode());
    bytes += DataSheetImageBuilder::U16(0);
    return bytes;
}

QByteArray Terminated(const QByteArray& text)
{
    QByteArray bytes = text;
    bytes.append('\0');
    return bytes;
}

} // namespace

QByteArray DataSheetImageBuilder::U16(quint16 value)
{
    QByteArray bytes(2, '\0');
    bytes[0] = static_cast<char>(value & 0xFF);
    bytes[1] = static_cast<char>(value >> 8);
    return bytes;
}

QByteArray DataSheetImageBuilder::U32(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// Adds the bytes as unsigned values and inverts the sum: 01 02 FF add up to 0x102, which gives
// 0xFFFFFEFD.
quint32 DataSheetImageBuilder::Checksum(const QByteArray& bytes)
{
    quint32 sum = 0;
    for (char c : bytes)
        sum += static_cast<unsigned char>(c);
    return ~sum;
}

// Decides how Real() encodes, with both ends of each range included.
bool DataSheetImageBuilder::FixedPoint() const
{
    return !((sensorID >= 20000 && sensorID <= 20999) || (sensorID >= 30000 && sensorID <= 30999));
}

QByteArray DataSheetImageBuilder::Real(double value) const
{
    // 16.16 fixed point, cut toward zero: 1.5 becomes 0x00018000. The value must lie from -32768
    // to just below 32768 to fit.
    if (FixedPoint())
        return U32(static_cast<quint32>(static_cast<qint32>(std::trunc(value * 65536.0))));
    const float f = static_cast<float>(value);
    quint32 bits = 0;
    std::memcpy(&bits, &f, sizeof(bits));
    return U32(bits);
}

// The length byte counts body and parameters but not itself or the type: one body byte and two
// parameters give 9. Parameters are encoded at once, so sensorID must be set before the call.
QByteArray DataSheetImageBuilder::Descriptor(quint8 type, const QByteArray& body, const QList<double>& params) const
{
    QByteArray rest = body;
    for (double p : params)
        rest += Real(p);
    QByteArray bytes;
    bytes.append(static_cast<char>(type));
    bytes.append(static_cast<char>(rest.size() & 0xFF));
    bytes += rest;
    return bytes;
}

DataSheetImageBuilder::ExtRecord DataSheetImageBuilder::ShortNames(const QList<QPair<quint16, QByteArray>>& names)
{
    ExtRecord record;
    record.type = 3;
    for (const auto& entry : names)
        record.payload += U16(entry.first) + Terminated(entry.second);
    return record;
}

DataSheetImageBuilder::ExtRecord DataSheetImageBuilder::LocalTexts(quint16 languageID, const QString& sensorName,
                                                                   const QList<QPair<quint16, QStringList>>& texts)
{
    ExtRecord record;
    record.type = 2;
    record.payload = U16(languageID) + Ucs2(sensorName);
    for (const auto& entry : texts) {
        record.payload += U16(entry.first);
        // value(i) gives an empty string past the end of the list, so each entry has exactly three
        // texts.
        for (int i = 0; i < 3; ++i)
            record.payload += Ucs2(entry.second.value(i));
    }
    return record;
}

DataSheetImageBuilder::ExtRecord DataSheetImageBuilder::Commands(const QList<QPair<quint8, quint8>>& commands)
{
    ExtRecord record;
    record.type = 1;
    for (const auto& entry : commands) {
        record.payload.append(static_cast<char>(entry.first));
        record.payload.append(static_cast<char>(entry.second));
        record.payload += QByteArray(16, '\0');
    }
    return record;
}

// Bytes 4 and 5 hold the main size, which includes the checksum's four bytes. The override is
// cleared in the copy because it would falsify this size.
int DataSheetImageBuilder::MainChecksumOffset() const
{
    DataSheetImageBuilder copy = *this;
    copy.sizeOverride = -1;
    const QByteArray clean = copy.Build();
    return (static_cast<unsigned char>(clean[4]) | (static_cast<unsigned char>(clean[5]) << 8)) - 4;
}

QByteArray DataSheetImageBuilder::Build() const
{
    QByteArray body;
    // Cut or filled with zeros to exactly four bytes; model and icon are handled likewise.
    QByteArray versionBytes = version.left(4);
    versionBytes.append(QByteArray(4 - versionBytes.size(), '\0'));
    body += versionBytes;
    QByteArray modelBytes = model.left(10);
    modelBytes.append(QByteArray(10 - modelBytes.size(), '\0'));
    body += modelBytes;
    body += U16(countOverride >= 0 ? static_cast<quint16>(countOverride) : static_cast<quint16>(measurements.size()));
    QByteArray iconBytes = icon.left(32);
    iconBytes.append(QByteArray(32 - iconBytes.size(), '\0'));
    body += iconBytes;
    body += Terminated(name);
    body += U32(minRate) + U32(maxRate) + U32(defaultRate) + U32(latency) + U32(warmup);
    for (const Measurement& m : measurements) {
        body += U16(m.id) + Terminated(m.name) + Terminated(m.units) + m.descriptor;
        body.append(static_cast<char>(m.flags));
        body += Real(m.accuracy);
        body.append(static_cast<char>(m.precision));
        body.append(static_cast<char>(m.display));
        body += Real(m.minimum) + Real(m.maximum) + Real(m.typicalMin) + Real(m.typicalMax);
    }

    QByteArray records;
    // Reads the digits before the first point: "2.10" gives 2, an empty version 0.
    const bool versionTwo = [this] {
        int major = 0;
        bool afterPoint = false;
        for (int i = 0; i < 4 && i < version.size(); ++i) {
            const char c = version[i];
            if (c == '.')
                afterPoint = true;
            else if (c >= '0' && c <= '9' && !afterPoint)
                major = major * 10 + (c - '0');
        }
        return major >= 2;
    }();
    const bool extension = writeExtension && versionTwo;
    if (extension)
        for (const ExtRecord& record : extRecords) {
            records.append(static_cast<char>(record.type));
            records += U16(static_cast<quint16>(record.payload.size())) + record.payload;
        }

    // 10 bytes of header and 4 of checksum: an empty name and no measurements make a body of 69
    // bytes and a size of 83.
    const quint16 size = sizeOverride >= 0 ? static_cast<quint16>(sizeOverride) : static_cast<quint16>(10 + body.size() + 4);
    const quint16 extSize = extSizeOverride >= 0 ? static_cast<quint16>(extSizeOverride)
                                                 : static_cast<quint16>(extension ? records.size() + 4 : 0);
    QByteArray image = U16(sensorID) + U16(maxSize) + U16(size) + U16(extSize) + U16(sensorClass) + body;
    // Covers the header too, so it also matches an image with overridden sizes.
    image += U32(Checksum(image));
    if (extension) {
        image += records;
        image += U32(Checksum(records));
    }
    return image;
}

} // namespace OstranaTest
