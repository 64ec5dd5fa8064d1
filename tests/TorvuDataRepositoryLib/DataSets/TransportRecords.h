/*
 * Turns stored numeric data into records that tests can compare, and records into the Base64 text
 * expected for them. StoredRecords decodes a storage, Pick, Span and Join choose which records a
 * test expects, and Column encodes the choice. Decoding and encoding share one layout, a four-byte
 * word followed by an eight-byte double, both little-endian.
 */
#pragma once

#include "Codecs/ZBase64Helper.h"
#include "DataSets/ZDataSegment.h"
#include "DataSets/ZDataSet.h"
#include "Storage/ZDataCache.h"

#include <QtEndian>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

// A stored 12-byte record as the page receives it.
struct Record
{
    // Alignment of the double usually makes this struct 16 bytes, not 12, so records are read and
    // written field by field.
    quint32 word;
    double number;

    bool operator==(const Record& o) const
    {
        // Comparing bits makes a NaN equal to the same NaN and keeps 0.0 apart from -0.0, which ==
        // would not do.
        return word == o.word && std::memcmp(&number, &o.number, sizeof number) == 0;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Record& r)
{
    // The stream is set back to decimal, or later integers in the same message would print as hex.
    return out << "{0x" << std::hex << r.word << std::dec << ", " << r.number << "}";
}

// The records of a numeric storage, as they lie in its mapping.
inline std::vector<Record> StoredRecords(IDataStorage* storage)
{
    std::vector<Record> out;
    auto* cache = dynamic_cast<ZDataCache*>(storage);
    // A null pointer or another kind of storage gives an empty list, not a failure.
    if (!cache)
        return out;
    for (unsigned int i = 0; i < cache->GetDataSize(); ++i) {
        const unsigned char* at = cache->GetDataPtr(i);
        Record r{qFromLittleEndian<quint32>(at), 0.0};
        // The number starts at byte 4 of the record, so it may be unaligned; it is read as an
        // integer and its bits are copied.
        const quint64 bits = qFromLittleEndian<quint64>(at + 4);
        std::memcpy(&r.number, &bits, sizeof r.number);
        out.push_back(r);
    }
    return out;
}

inline std::vector<Record> DependentRecords(const ZDataSet& set, int segment = 0)
{
    return StoredRecords(set.GetSegments().at(segment)->GetDependentStorage());
}

inline std::vector<Record> IndependentRecords(const ZDataSet& set, int segment = 0)
{
    return StoredRecords(set.GetSegments().at(segment)->GetIndependentStorage());
}

// The records picked by index, in that order.
inline std::vector<Record> Pick(const std::vector<Record>& records, const std::vector<unsigned int>& indexes)
{
    std::vector<Record> out;
    // An index past the end throws, and an index may be repeated.
    for (unsigned int i : indexes)
        out.push_back(records.at(i));
    return out;
}

inline std::vector<unsigned int> Span(unsigned int first, unsigned int last)
{
    std::vector<unsigned int> out;
    // Both ends are included: Span(2, 5) gives 2, 3, 4, 5. A first above last gives an empty list.
    for (unsigned int i = first; i <= last; ++i)
        out.push_back(i);
    return out;
}

inline std::vector<unsigned int> Join(std::vector<unsigned int> a, const std::vector<unsigned int>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The Base64 column of records, written independently of the code under test.
inline std::string Column(const std::vector<Record>& records)
{
    std::vector<unsigned char> bytes(records.size() * 12);
    for (size_t i = 0; i < records.size(); ++i) {
        qToLittleEndian<quint32>(records[i].word, &bytes[12 * i]);
        quint64 bits = 0;
        std::memcpy(&bits, &records[i].number, sizeof bits);
        qToLittleEndian<quint64>(bits, &bytes[12 * i + 4]);
    }
    // One character more than the encoded size leaves room for a terminator, and the resize below
    // drops it again.
    std::string text(ZBase64Helper::GetBase64EncodedSize(unsigned(bytes.size())) + 1, '\0');
    ZBase64Helper::Base64Encode(bytes.data(), unsigned(bytes.size()), &text[0]);
    text.resize(text.size() - 1);
    return text;
}
