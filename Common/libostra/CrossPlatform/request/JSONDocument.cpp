#include "request/JSONDocument.h"

#include "request/JSONRPCInterface.h"
#include "request/JSONText.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The pretty writer with numbers as the page's script reads them: NaN,
// Infinity and -Infinity are written as those words (the plain writer stops
// at them). This RapidJSON's pretty writer cannot take write flags itself.
class ScriptNumberWriter
{
public:
    using Writer = rapidjson::PrettyWriter<rapidjson::StringBuffer>;
    using Ch = char;

    ScriptNumberWriter(Writer& writer, rapidjson::StringBuffer& buffer) : mWriter(writer), mBuffer(buffer) {}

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
    // A value's text as it stands: the writer puts what goes before it, the
    // text is copied in one piece (the writer's own raw values go byte by byte).
    bool Written(const Ch* text, size_t length)
    {
        mWriter.RawValue(text, 0, rapidjson::kObjectType);
        if (length > 0)
            std::memcpy(mBuffer.Push(length), text, length);
        return true;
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
    rapidjson::StringBuffer& mBuffer;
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

// The levels of the member's surroundings, each an object whose key is
// written: the first value starts with ": ", which Written leaves out.
namespace {

// Stateless: the writers share it instead of making one each on the heap.
rapidjson::CrtAllocator& SharedAllocator()
{
    static rapidjson::CrtAllocator allocator;
    return allocator;
}

// A short reply's whole text fits at once.
constexpr size_t kFirstRoom = 4096;

} // namespace

// The base only keeps the buffer's address, before the buffer is made.
JSONDocument::ValueWriter::ValueWriter(int depth)
    : PrettyWriter(mText, &SharedAllocator(), size_t(depth) + 8), mText(&SharedAllocator(), kFirstRoom)
{
    for (int level = 0; level < depth; ++level)
        new (level_stack_.template Push<Level>()) Level(false);
    if (depth > 0)
        level_stack_.template Top<Level>()->valueCount = 1;
}

bool JSONDocument::ValueWriter::Double(double d)
{
    if (std::isnan(d))
        return RawValue("NaN", 3, rapidjson::kNumberType);
    if (std::isinf(d))
        return d > 0 ? RawValue("Infinity", 8, rapidjson::kNumberType)
                     : RawValue("-Infinity", 9, rapidjson::kNumberType);
    return PrettyWriter::Double(d);
}

bool JSONDocument::ValueWriter::Text(const QString& text)
{
    return JSONText::WithUtf8(text, [this](const char* bytes, rapidjson::SizeType n) { return String(bytes, n); });
}

const char* JSONDocument::ValueWriter::Written() const
{
    const size_t skip = level_stack_.Empty() ? 0 : 2;
    return mText.GetString() + std::min(skip, mText.GetSize());
}

size_t JSONDocument::ValueWriter::WrittenLength() const
{
    const size_t skip = level_stack_.Empty() ? 0 : 2;
    return mText.GetSize() - std::min(skip, mText.GetSize());
}

JSONDocument::ValueWriter& JSONDocument::WriteValue(int depth)
{
    mWritten.push_back(std::make_unique<WrittenValue>(depth));
    return mWritten.back()->writer;
}

rapidjson::Value JSONDocument::Mark(const ValueWriter& writer) const
{
    for (const std::unique_ptr<WrittenValue>& written : mWritten)
        if (&written->writer == &writer)
            // A constant string at the entry's own mark: it keeps pointing there however the tree moves it.
            return rapidjson::Value(rapidjson::StringRef(&written->mark, 0));
    return rapidjson::Value();
}

const JSONDocument::ValueWriter* JSONDocument::WrittenOf(const rapidjson::Value& value) const
{
    const char* text = value.GetString();
    for (const std::unique_ptr<WrittenValue>& written : mWritten)
        if (text == &written->mark)
            return &written->writer;
    return nullptr;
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
        if (const ValueWriter* written = WrittenOf(value)) {
            handler.Written(written->Written(), written->WrittenLength());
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
    // Room for the written values at once: long texts are copied in once, not again as the buffer grows.
    size_t written = 0;
    for (const std::unique_ptr<WrittenValue>& value : mWritten)
        written += value->writer.WrittenLength();
    if (written > 0)
        mBuffer.Reserve(written + 4096);
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(mBuffer);
    ScriptNumberWriter handler(writer, mBuffer);
    if (mIntArrays.empty() && mWritten.empty())
        Accept(handler);
    else
        Write(*this, handler);
    return mBuffer.GetString();
}
