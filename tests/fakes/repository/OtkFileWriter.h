#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

// Builds the bytes of an oldest-format record file by hand, from the format's
// tables alone: 5-byte compartment headers (u32 length, type byte) and 8-byte
// record headers (u32 data length, u16 type code, i16 tag), little-endian.
class OtkFileWriter
{
public:
    // One record of any code; declaredLength overrides the data's own length
    // (for broken forms).
    OtkFileWriter& Raw(std::uint16_t code, std::int16_t tag, const QByteArray& data, std::int64_t declaredLength = -1);

    OtkFileWriter& Bool(std::int16_t tag, std::int32_t value) { return Raw(0, tag, I32(value)); }
    OtkFileWriter& Short(std::int16_t tag, std::int16_t value) { return Raw(1, tag, I32(value)); }
    OtkFileWriter& Int(std::int16_t tag, std::int32_t value, std::uint16_t code = 2) { return Raw(code, tag, I32(value)); }
    OtkFileWriter& UShort(std::int16_t tag, std::uint16_t value) { return Raw(4, tag, U32(value)); }
    OtkFileWriter& UInt(std::int16_t tag, std::uint32_t value, std::uint16_t code = 5) { return Raw(code, tag, U32(value)); }
    OtkFileWriter& Double(std::int16_t tag, double value) { return Raw(7, tag, F64(value)); }
    OtkFileWriter& Float(std::int16_t tag, float value) { return Raw(20, tag, F32(value)); }
    OtkFileWriter& Text8(std::int16_t tag, const QByteArray& utf8) { return Raw(9, tag, utf8); }
    // 16-bit units of the text, then a zero unit unless left out.
    OtkFileWriter& Text(std::int16_t tag, const QString& text, bool terminated = true);
    OtkFileWriter& IntArray(std::int16_t tag, const std::vector<std::int32_t>& values, std::uint16_t code = 12);
    OtkFileWriter& DoubleArray(std::int16_t tag, const std::vector<double>& values);
    OtkFileWriter& FloatArray(std::int16_t tag, const std::vector<float>& values);
    OtkFileWriter& Bytes(std::int16_t tag, const QByteArray& bytes, bool withLength) { return Raw(withLength ? 26 : 19, tag, bytes); }
    // Attribute bits, the value when bit 2 is set (after eight CC bytes in the
    // older layout), then the text's units.
    OtkFileWriter& DataValue(std::int16_t tag, std::uint32_t attributes, double value, const QString& text,
                             bool olderLayout = false);
    OtkFileWriter& Color(std::int16_t tag, double a, double r, double g, double b);
    OtkFileWriter& Rect(std::int16_t tag, const std::vector<std::int32_t>& fields);
    // An image compartment: tag 1 extension, tag 2 byte count, tag 3 bytes.
    OtkFileWriter& Image(std::int16_t tag, const QString& extension, const QByteArray& bytes);
    OtkFileWriter& Child(std::int16_t tag, const OtkFileWriter& child, std::uint8_t type = 0);
    // The other writer's records (and notes) after these.
    OtkFileWriter& Append(const OtkFileWriter& other);

    // The compartment: header (declared length overridable) and records.
    QByteArray Build(std::uint8_t type = 0, std::int64_t declaredLength = -1) const;
    const QByteArray& Records() const { return mRecords; }

    // Where a record's data lies in the bytes Build() gives: the next record
    // added is noted under the id, and a child's notes move up with it.
    struct Place
    {
        int id;
        std::int64_t offset;
        std::int64_t length;
    };
    OtkFileWriter& Mark(int id)
    {
        mPendingMark = id;
        return *this;
    }
    std::vector<Place> Places() const;

    static QByteArray I32(std::int32_t v) { return U32(static_cast<std::uint32_t>(v)); }
    static QByteArray U32(std::uint32_t v);
    static QByteArray U16(std::uint16_t v);
    static QByteArray F64(double v);
    static QByteArray F32(float v);
    static QByteArray Units(const QString& text);

    static const QByteArray kMarkUtf16LittleEndian;
    static const QByteArray kMarkUtf8;

private:
    QByteArray mRecords;
    // Offsets here count from the start of mRecords.
    std::vector<Place> mPlaces;
    int mPendingMark = -1;
};
