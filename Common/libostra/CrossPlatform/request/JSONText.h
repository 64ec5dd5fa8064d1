#pragma once

#include "Codecs/RapidJSONHeaders.h"
#include "JSON/JSONHelper.h"

#include <QByteArray>
#include <QString>

#include <string>

// Reading JSON from outside: page requests, settings files, dictionaries. The
// parse is iterative, so deep nesting costs heap instead of stack.
namespace JSONText {

// False when the text is not one JSON value.
bool Parse(rapidjson::Document& document, const std::string& text);

// The same for the page's requests, which must be UTF-8 as well: false also
// when a byte sequence is no UTF-8 (overlong forms, surrogates, sequences cut
// short, values above U+10FFFF) and when an escape names a lone UTF-16 low
// surrogate (DC00 to DFFF), which RapidJSON would write as three such bytes.
// The document holds UTF-8 only, and the reply echoes nothing else.
bool ParsePageText(rapidjson::Document& document, const std::string& text);

// The member's string, or empty text when the root is no object or the member
// is missing or no string.
std::string StringMember(const rapidjson::Value& object, const char* name);

// The member when the root is an object that has it; else null.
using JSONHelper::FindMember;

// The envelope of a page request to a handler that checks it whole.
struct Envelope
{
    std::string id;     // empty when missing or no string
    std::string method; // empty when missing or no string
    const rapidjson::Value* params = nullptr;
    // "id", "object" and "method" are strings and "params" is an object.
    bool complete = false;
};

// Reads the envelope of a parsed request.
Envelope ReadEnvelope(const rapidjson::Value& request);

// Hands the text's UTF-8 bytes to use(bytes, length) and returns what it
// returns. Short ASCII texts (numbers, names) go through a buffer on the
// stack: no UTF-8 copy on the heap.
template <typename Use>
decltype(auto) WithUtf8(const QString& text, Use&& use)
{
    constexpr int kShort = 64;
    const int n = text.size();
    if (n <= kShort) {
        char bytes[kShort];
        const QChar* in = text.constData();
        int i = 0;
        while (i < n && in[i].unicode() < 0x80) {
            bytes[i] = char(in[i].unicode());
            ++i;
        }
        if (i == n)
            return use(static_cast<const char*>(bytes), rapidjson::SizeType(n));
    }
    const QByteArray utf8 = text.toUtf8();
    return use(utf8.constData(), rapidjson::SizeType(utf8.size()));
}

// A text copied into the document's allocator for a reply; the document owns the copy.
inline rapidjson::Value Text(const QString& text, rapidjson::Document::AllocatorType& allocator)
{
    return WithUtf8(text, [&allocator](const char* bytes, rapidjson::SizeType n) {
        return rapidjson::Value(bytes, n, allocator);
    });
}

inline rapidjson::Value Text(const std::string& text, rapidjson::Document::AllocatorType& allocator)
{
    return rapidjson::Value(text.data(), rapidjson::SizeType(text.size()), allocator);
}

} // namespace JSONText
