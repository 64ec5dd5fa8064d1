#include "request/JSONText.h"

#include <cstdint>
#include <cstring>

namespace JSONText {

namespace {

// Leading bytes of a UTF-8 byte-order mark are passed over, as the sized read does.
template <typename Stream>
void SkipByteOrderMark(Stream& stream)
{
    static const unsigned char kMark[] = {0xEF, 0xBB, 0xBF};
    for (const unsigned char mark : kMark)
        if (static_cast<unsigned char>(stream.Peek()) == mark)
            stream.Take();
}

// Read as a NUL-terminated string, whose strings RapidJSON scans 16 bytes at
// a time. A text with a NUL ends there either way.
rapidjson::StringStream TextStream(const std::string& text)
{
    rapidjson::StringStream stream(text.c_str());
    SkipByteOrderMark(stream);
    return stream;
}

// The same text for the validating read, which takes all the bytes a lead
// byte announces: it stays at the terminating NUL instead of reading past it
// when the text ends inside a sequence.
class TextUpToNul
{
public:
    using Ch = char;
    explicit TextUpToNul(const std::string& text) : mHead(text.c_str()), mAt(mHead) {}

    Ch Peek() const { return *mAt; }
    Ch Take() { return *mAt ? *mAt++ : '\0'; }
    size_t Tell() const { return static_cast<size_t>(mAt - mHead); }

    // Read only.
    Ch* PutBegin() { return nullptr; }
    void Put(Ch) {}
    void Flush() {}
    size_t PutEnd(Ch*) { return 0; }

private:
    const Ch* mHead;
    const Ch* mAt;
};

bool IsAscii(const std::string& text)
{
    const char* bytes = text.data();
    const size_t size = text.size();
    uint64_t seen = 0;
    size_t at = 0;
    for (; at + 8 <= size; at += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + at, 8);
        seen |= word;
    }
    for (; at < size; ++at)
        seen |= static_cast<unsigned char>(bytes[at]);
    return (seen & 0x8080808080808080ull) == 0;
}

// A surrogate in UTF-8 is ED A0..BF xx; the only valid sequences beginning
// with ED continue with 80..9F.
bool HoldsSurrogate(const char* text, rapidjson::SizeType length)
{
    const char* end = text + length;
    for (const char* at = text; at < end; ++at) {
        at = static_cast<const char*>(std::memchr(at, 0xED, static_cast<size_t>(end - at)));
        if (!at)
            return false;
        if (at + 1 < end && static_cast<unsigned char>(at[1]) >= 0xA0)
            return true;
    }
    return false;
}

// The document as the reader's handler, with the strings and names it gets
// checked for surrogates: the reader validates the bytes it copies, but the
// escape of a lone low surrogate it writes as such bytes.
class NoSurrogates
{
public:
    using Ch = char;
    explicit NoSurrogates(rapidjson::Document& document) : mDocument(document) {}

    bool Null() { return mDocument.Null(); }
    bool Bool(bool b) { return mDocument.Bool(b); }
    bool Int(int i) { return mDocument.Int(i); }
    bool Uint(unsigned u) { return mDocument.Uint(u); }
    bool Int64(int64_t i) { return mDocument.Int64(i); }
    bool Uint64(uint64_t u) { return mDocument.Uint64(u); }
    bool Double(double d) { return mDocument.Double(d); }
    bool RawNumber(const Ch* text, rapidjson::SizeType length, bool copy)
    {
        return mDocument.RawNumber(text, length, copy);
    }
    bool String(const Ch* text, rapidjson::SizeType length, bool copy)
    {
        return !HoldsSurrogate(text, length) && mDocument.String(text, length, copy);
    }
    bool StartObject() { return mDocument.StartObject(); }
    bool Key(const Ch* text, rapidjson::SizeType length, bool copy)
    {
        return !HoldsSurrogate(text, length) && mDocument.Key(text, length, copy);
    }
    bool EndObject(rapidjson::SizeType count) { return mDocument.EndObject(count); }
    bool StartArray() { return mDocument.StartArray(); }
    bool EndArray(rapidjson::SizeType count) { return mDocument.EndArray(count); }

private:
    rapidjson::Document& mDocument;
};

} // namespace

bool Parse(rapidjson::Document& document, const std::string& text)
{
    rapidjson::StringStream stream = TextStream(text);
    document.ParseStream<rapidjson::kParseIterativeFlag>(stream);
    return !document.HasParseError();
}

bool ParsePageText(rapidjson::Document& document, const std::string& text)
{
    bool parsed = false;
    auto read = [&](rapidjson::Document& target) {
        NoSurrogates handler(target);
        rapidjson::Reader reader;
        if (IsAscii(text)) {
            // ASCII alone is UTF-8 as it stands: its strings keep the read that
            // scans them 16 bytes at a time, which the validating read gives up.
            rapidjson::StringStream stream = TextStream(text);
            parsed = !reader.Parse<rapidjson::kParseIterativeFlag>(stream, handler).IsError();
        } else {
            TextUpToNul stream(text);
            SkipByteOrderMark(stream);
            parsed = !reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(stream,
                                                                                                          handler)
                              .IsError();
        }
        return parsed;
    };
    document.Populate(read);
    return parsed;
}

std::string StringMember(const rapidjson::Value& object, const char* name)
{
    return JSONHelper::ReadString(object, name, std::string());
}

Envelope ReadEnvelope(const rapidjson::Value& request)
{
    Envelope envelope;
    const rapidjson::Value* id = FindMember(request, "id");
    const rapidjson::Value* object = FindMember(request, "object");
    const rapidjson::Value* method = FindMember(request, "method");
    envelope.params = FindMember(request, "params");
    if (id && id->IsString())
        envelope.id.assign(id->GetString(), id->GetStringLength());
    if (method && method->IsString())
        envelope.method.assign(method->GetString(), method->GetStringLength());
    envelope.complete = id && id->IsString() && object && object->IsString() && method && method->IsString()
                        && envelope.params && envelope.params->IsObject();
    return envelope;
}

} // namespace JSONText
