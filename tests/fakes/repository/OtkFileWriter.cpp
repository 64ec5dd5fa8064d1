/*
 * Each typed method turns its value into little-endian bytes and passes them to Raw, which puts
 * the record header in front and appends both to mRecords. Build then wraps the collected records
 * in a compartment header, and Child stores such a compartment as the data of one record in
 * another writer. Noted places are kept relative to mRecords, so each step that moves records must
 * shift them by the headers it adds.
 */
#include "OtkFileWriter.h"

#include <cstring>

const QByteArray OtkFileWriter::kMarkUtf16LittleEndian = QByteArray("\xFF\xFE", 2);
const QByteArray OtkFileWriter::kMarkUtf8 = QByteArray("\xEF\xBB\xBF", 3);

QByteArray OtkFileWriter::U32(std::uint32_t v)
{
    // Shifting instead of copying memory fixes the byte order on any host: 0x01020304 gives 04 03
    // 02 01.
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return b;
}

QByteArray OtkFileWriter::U16(std::uint16_t v)
{
    QByteArray b(2, '\0');
    b[0] = static_cast<char>(v & 0xFF);
    b[1] = static_cast<char>(v >> 8);
    return b;
}

QByteArray OtkFileWriter::F64(double v)
{
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    return U32(static_cast<std::uint32_t>(bits)) + U32(static_cast<std::uint32_t>(bits >> 32));
}

QByteArray OtkFileWriter::F32(float v)
{
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return U32(bits);
}

QByteArray OtkFileWriter::Units(const QString& text)
{
    QByteArray b;
    for (const QChar c : text)
        b += U16(c.unicode());
    return b;
}

OtkFileWriter& OtkFileWriter::Raw(std::uint16_t code, std::int16_t tag, const QByteArray& data,
                                  std::int64_t declaredLength)
{
    // Any negative value means the data's own size, so 0 is a real override.
    const std::uint32_t length =
        declaredLength >= 0 ? static_cast<std::uint32_t>(declaredLength) : static_cast<std::uint32_t>(data.size());
    // This must run before the append, while mRecords.size() is still the start of this record;
    // the 8 skips its header. The mark is used up here, and the noted length is the real data size
    // even when another one is declared.
    if (mPendingMark >= 0) {
        mPlaces.push_back({mPendingMark, mRecords.size() + 8, data.size()});
        mPendingMark = -1;
    }
    mRecords += U32(length) + U16(code) + U16(static_cast<std::uint16_t>(tag)) + data;
    return *this;
}

std::vector<OtkFileWriter::Place> OtkFileWriter::Places() const
{
    std::vector<Place> places = mPlaces;
    // Build puts 5 header bytes before the records, so the first record's data lies at 8 in
    // mRecords but at 13 here.
    for (Place& place : places)
        place.offset += 5;
    return places;
}

OtkFileWriter& OtkFileWriter::Text(std::int16_t tag, const QString& text, bool terminated)
{
    QByteArray data = Units(text);
    if (terminated)
        data += U16(0);
    return Raw(10, tag, data);
}

OtkFileWriter& OtkFileWriter::IntArray(std::int16_t tag, const std::vector<std::int32_t>& values, std::uint16_t code)
{
    QByteArray data;
    for (std::int32_t v : values)
        data += I32(v);
    return Raw(code, tag, data);
}

OtkFileWriter& OtkFileWriter::DoubleArray(std::int16_t tag, const std::vector<double>& values)
{
    QByteArray data;
    for (double v : values)
        data += F64(v);
    return Raw(17, tag, data);
}

OtkFileWriter& OtkFileWriter::FloatArray(std::int16_t tag, const std::vector<float>& values)
{
    QByteArray data;
    for (float v : values)
        data += F32(v);
    return Raw(21, tag, data);
}

OtkFileWriter& OtkFileWriter::DataValue(std::int16_t tag, std::uint32_t attributes, double value, const QString& text,
                                        bool olderLayout)
{
    QByteArray data = U32(attributes);
    // Without this bit the value is dropped. The text has no terminator: "1.5" with attributes 4
    // takes 4 + 8 + 6 = 18 bytes, or 26 in the older layout.
    if (attributes & 4) {
        if (olderLayout)
            data += QByteArray(8, static_cast<char>(0xCC));
        data += F64(value);
    }
    data += Units(text);
    return Raw(22, tag, data);
}

OtkFileWriter& OtkFileWriter::Color(std::int16_t tag, double a, double r, double g, double b)
{
    return Raw(24, tag, F64(a) + F64(r) + F64(g) + F64(b));
}

OtkFileWriter& OtkFileWriter::Rect(std::int16_t tag, const std::vector<std::int32_t>& fields)
{
    QByteArray data;
    for (std::int32_t v : fields)
        data += I32(v);
    return Raw(25, tag, data);
}

OtkFileWriter& OtkFileWriter::Image(std::int16_t tag, const QString& extension, const QByteArray& bytes)
{
    OtkFileWriter image;
    image.Text(1, extension).UInt(2, static_cast<std::uint32_t>(bytes.size())).Raw(23, 3, bytes);
    return Child(tag, image);
}

OtkFileWriter& OtkFileWriter::Child(std::int16_t tag, const OtkFileWriter& child, std::uint8_t type)
{
    // Places() already counts the child's compartment header, so only this record's header is
    // added: 13 in the child becomes 21 in an empty parent.
    const std::int64_t start = mRecords.size() + 8;
    for (const Place& place : child.Places())
        mPlaces.push_back({place.id, start + place.offset, place.length});
    return Raw(18, tag, child.Build(type));
}

OtkFileWriter& OtkFileWriter::Append(const OtkFileWriter& other)
{
    // The raw mPlaces are used because no header comes between the joined records. The offsets
    // need the size from before the append.
    for (const Place& place : other.mPlaces)
        mPlaces.push_back({place.id, mRecords.size() + place.offset, place.length});
    mRecords += other.mRecords;
    return *this;
}

QByteArray OtkFileWriter::Build(std::uint8_t type, std::int64_t declaredLength) const
{
    // Unlike a record's length, this one counts its own header, so an empty writer gives 5.
    const std::uint32_t length = declaredLength >= 0 ? static_cast<std::uint32_t>(declaredLength)
                                                     : static_cast<std::uint32_t>(5 + mRecords.size());
    return U32(length) + QByteArray(1, static_cast<char>(type)) + mRecords;
}
