/*
 * Validates the coefficients of an oxygen probe's cap and sends them to the probe. The sensor ID
 * selects the format: ten text tokens that go out through the BLE driver, or a 21-byte block, raw
 * or as hex digits, that goes out as SPI writes through the interface. Format and checksum tests
 * all come before the first send, so rejected data never reaches the probe. Failures leave through
 * one helper that sets the error code and returns false.
 */
#include "Sensors/TorvuSensor.h"

#include "Codecs/CRC16.h"
#include "Enumerations/ZSensorID.h"
#include "Interfaces/TorvuInterface.h"
#include "TorvuBLE/TorvuBLEDriver.h"

#include <QDebug>
#include <QStringList>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kBlockSize = 21;
// The first 16 bytes of the block plus nine characters of serial text.
constexpr int kSentBlockSize = 25;
constexpr int kMaxSerialNumber = 999999;
const char kMonthLetters[] = "0ABCDEFGHJKLM";

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool Fail(Zelka::ODOCapCoeffErrorCode::Enum& error, Zelka::ODOCapCoeffErrorCode::Enum code)
{
    error = code;
    return false;
}

} // namespace

bool TorvuSensor::SetODOCapCoefficients(const QByteArray& data, Zelka::ODOCapCoeffErrorCode::Enum& error)
{
    using Code = Zelka::ODOCapCoeffErrorCode;
    if (mSensorID == ZData::SensorID::TextOxygenProbe) {
        // Cuts at the first NUL so that padding after the text cannot become part of the last
        // token.
        const int end = data.indexOf('\0');
        const QString text = QString::fromLatin1(end < 0 ? data : data.left(end));
        const QStringList tokens = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (tokens.size() != 10)
            return Fail(error, Code::MalformedText);
        double values[10];
        QByteArray digits;
        for (int i = 0; i < 9; ++i) {
            bool ok = false;
            values[i] = tokens[i].toDouble(&ok);
            if (!ok)
                return Fail(error, Code::MalformedText);
            // The checksum covers the single-precision bit pattern of each value as eight
            // uppercase hex digits, so 1.0 contributes 3F800000 and nine values make 72
            // characters. The padding matters, since a dropped leading zero would change the CRC.
            const float single = float(values[i]);
            quint32 bits = 0;
            std::memcpy(&bits, &single, sizeof(bits));
            digits += QByteArray::number(bits, 16).toUpper().rightJustified(8, '0');
        }
        bool ok = false;
        const quint32 checksum = tokens[9].toUInt(&ok, 16);
        if (!ok)
            return Fail(error, Code::MalformedText);
        values[9] = double(checksum);
        const quint16 crc = CRC16(reinterpret_cast<const unsigned char*>(digits.constData()), digits.size());
        // The text carries the CRC with its two bytes exchanged: a computed 0x1234 must appear as
        // 3412.
        const quint16 swapped = quint16((crc >> 8) | (crc << 8));
        if (swapped != (checksum & 0xFFFF)) {
            qDebug("Cap coefficient checksum failure: %d/%d", int(swapped), int(checksum & 0xFFFF));
            return Fail(error, Code::BadChecksum);
        }
        TorvuBLEDriver* driver = mInterface ? mInterface->GetBLEDriver() : nullptr;
        if (!driver || !driver->ODOSetCapCoefficients(values))
            return Fail(error, Code::SendFailed);
        error = Code::Success;
        return true;
    }
    if (!ZData::SensorID::IsBlockOxygenProbe(mSensorID)) {
        qDebug("Not an ODO-type sensor");
        return Fail(error, Code::NotAnODOSensor);
    }

    // At 43 characters the first 42 must be hex digits, while the last may be anything. The filter
    // below drops that last one, either as a non-digit or as the odd digit.
    if (data.size() == 2 * kBlockSize + 1) {
        for (int i = 0; i < 2 * kBlockSize; ++i) {
            if (!IsHexDigit(data[i])) {
                qDebug("Invalid hex digits found.");
                return Fail(error, Code::InvalidHexDigit);
            }
        }
    }
    // Input shorter than 42 bytes is taken as the raw block; longer input is read as hex, with
    // separators such as spaces ignored.
    QByteArray block = data;
    if (data.size() >= 2 * kBlockSize) {
        // Only whole byte pairs count: an odd digit left over would shift every nibble after it.
        QByteArray hex;
        for (char c : data) {
            if (IsHexDigit(c))
                hex.append(c);
        }
        if (hex.size() % 2)
            hex.chop(1);
        block = QByteArray::fromHex(hex);
    }
    if (block.size() != kBlockSize) {
        qDebug("Coefficient data must be %d bytes: Attempted %d bytes.", kBlockSize, int(block.size()));
        return Fail(error, Code::WrongLength);
    }
    // The 21 bytes must add up to zero modulo 256.
    quint8 sum = 0;
    for (char c : qAsConst(block))
        sum = quint8(sum + quint8(c));
    if (sum != 0) {
        qDebug("Invalid checksum in cap coefficients");
        return Fail(error, Code::BadChecksum);
    }
    // Month takes 4 bits, year 8 and serial 20, packed across byte borders. Bytes 16 to 19 of 51
    // 70 30 39 (hex) give month 5, year 23 and serial 12345, which becomes the text 23E012345.
    const auto byte = [&block](int i) { return int(quint8(block[i])); };
    const int month = byte(16) >> 4;
    const int year = ((byte(16) & 0x0F) << 4) | (byte(17) >> 4);
    const int serial = ((byte(17) & 0x0F) << 16) | (byte(18) << 8) | byte(19);
    if (month > 12 || year > 99) {
        qDebug("Serial number month or year is invalid in cap coefficients: m=%d, y=%d", month, year);
        return Fail(error, Code::BadSerialDate);
    }
    // Six digits are all the block has room for.
    if (serial > kMaxSerialNumber) {
        qDebug("Serial number is too large for the cap coefficients: s=%d", serial);
        return Fail(error, Code::BadSerialDate);
    }
    const QByteArray serialText = QString::asprintf("%02d%c%06d", year, kMonthLetters[month], serial).toLatin1();
    // Growing the block keeps bytes 0 to 15; the serial text then replaces the packed fields and
    // the old final byte. Exactly nine characters are copied, without a terminator.
    block.resize(kSentBlockSize);
    std::memcpy(block.data() + 16, serialText.constData(), size_t(kSentBlockSize - 16));
    if (!mInterface || mChannels.isEmpty()) {
        qDebug("No interface found to set ODO cap coefficients.");
        return Fail(error, Code::SendFailed);
    }
    const int channelId = mChannels.first()->GetChannelID();
    const unsigned char load = 0x34;
    // The single byte must go out first; if that write fails, the block is not sent.
    if (!mInterface->WriteSpiDataToSensor(channelId, 1, &load)
        || !mInterface->WriteSpiDataToSensor(channelId, kSentBlockSize, block.constData())) {
        qDebug("Failed to send cap coefficient");
        return Fail(error, Code::SendFailed);
    }
    error = Code::Success;
    return true;
}
