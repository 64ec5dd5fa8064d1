#include "request/JSONDocument.h"

#include "request/JSONRPCInterface.h"

#include <cmath>

namespace {

// The pretty writer with numbers as the page's script reads them: NaN,
// Infinity and -Infinity are written as those words (the plain writer stops
// at them). This RapidJSON's pretty writer cannot take write flags itself.
class ScriptNumberWriter
{
public:
    using Writer = rapidjson::PrettyWriter<rapidjson::StringBuffer>;
    using Ch = char;

    explicit ScriptNumberWriter(Writer& writer) : mWriter(writer) {}

    bool Null() { return mWriter.Null(); }
    // Used by the tests; nothing in the core calls it.
    bool Bool(bool b) { return mWriter.Bool(b); }
    bool Int(int i) { return mWriter.Int(i); }
    bool Uint(unsigned u) { return mWriter.Uint(u); }
    bool Int64(int64_t i) { return mWriter.Int64(i); }
    bool Uint64(uint64_t u) { return mWriter.Uint64(u); }
    // Used by the tests; nothing in the core calls it.
    bool Double(double d)
    {
        if (std::isnan(d))
            return mWriter.RawValue("NaN", 3, rapidjson::kNumberType);
        if (std::isinf(d))
            return d > 0 ? mWriter.RawValue("Infinity", 8, rapidjson::kNumberType)
                         : mWriter.RawValue("-Infinity", 9, rapidjson::kNumberType);
        return mWriter.Double(d);
    }
    bool RawNumber(const Ch* text, rapidjson::SizeType length, bool copy)
    {
        return mWriter.RawNumber(text, length, copy);
    }
    // Used by the tests; nothing in the core calls it.
    bool String(const Ch* text, rapidjson::SizeType length, bool copy) { return mWriter.String(text, length, copy); }
    bool StartObject() { return mWriter.StartObject(); }
    bool Key(const Ch* text, rapidjson::SizeType length, bool copy) { return mWriter.Key(text, length, copy); }
    bool EndObject(rapidjson::SizeType count) { return mWriter.EndObject(count); }
    bool StartArray() { return mWriter.StartArray(); }
    bool EndArray(rapidjson::SizeType count) { return mWriter.EndArray(count); }

private:
    Writer& mWriter;
};

} // namespace

JSONDocument::JSONDocument(const std::string& id) : mBuffer(nullptr, 256)
{
    JSONRPCInterface::createResponseDocument(id, *this);
}

JSONDocument::JSONDocument(const std::string& id, bool result) : JSONDocument(id)
{
    AddMember("result", result, GetAllocator());
}

void JSONDocument::SetErrorCode(int code)
{
    rapidjson::Value error(rapidjson::kObjectType);
    error.AddMember("code", code, GetAllocator());
    AddMember("error", error, GetAllocator());
}

const char* JSONDocument::GetString()
{
    mBuffer.Clear();
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(mBuffer);
    ScriptNumberWriter handler(writer);
    Accept(handler);
    return mBuffer.GetString();
}
