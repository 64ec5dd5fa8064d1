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

void JSONDocument::AddIntArrayMember(rapidjson::Value& object, const char* key, std::vector<int> values)
{
    mIntArrays.push_back(std::make_unique<IntArray>());
    IntArray& ints = *mIntArrays.back();
    ints.values = std::move(values);
    // A constant string at the entry's own mark: it keeps pointing there however the tree moves it.
    object.AddMember(rapidjson::StringRef(key), rapidjson::Value(rapidjson::StringRef(&ints.mark, 0)), GetAllocator());
}

const std::vector<int>* JSONDocument::IntsOf(const rapidjson::Value& value) const
{
    const char* text = value.GetString();
    for (const std::unique_ptr<IntArray>& ints : mIntArrays)
        if (text == &ints->mark)
            return &ints->values;
    return nullptr;
}

// As Accept walks the tree, with the marks written as their ints.
template <typename Handler>
void JSONDocument::Write(const rapidjson::Value& value, Handler& handler) const
{
    switch (value.GetType()) {
    case rapidjson::kObjectType:
        handler.StartObject();
        for (const auto& member : value.GetObject()) {
            handler.Key(member.name.GetString(), member.name.GetStringLength(), false);
            Write(member.value, handler);
        }
        handler.EndObject(value.MemberCount());
        return;
    case rapidjson::kArrayType:
        handler.StartArray();
        for (const rapidjson::Value& element : value.GetArray())
            Write(element, handler);
        handler.EndArray(value.Size());
        return;
    case rapidjson::kStringType:
        if (const std::vector<int>* ints = IntsOf(value)) {
            handler.StartArray();
            for (const int i : *ints)
                handler.Int(i);
            handler.EndArray(rapidjson::SizeType(ints->size()));
            return;
        }
        break;
    default:
        break;
    }
    value.Accept(handler);
}

const char* JSONDocument::GetString()
{
    mBuffer.Clear();
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(mBuffer);
    ScriptNumberWriter handler(writer);
    if (mIntArrays.empty())
        Accept(handler);
    else
        Write(*this, handler);
    return mBuffer.GetString();
}
