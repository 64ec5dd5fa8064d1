#include "request/JSONText.h"

namespace JSONText {

bool Parse(rapidjson::Document& document, const std::string& text)
{
    // Read as a NUL-terminated string, whose strings RapidJSON scans 16 bytes
    // at a time. A text with a NUL ends there either way, and leading bytes
    // of a UTF-8 byte-order mark are passed over as the sized read does.
    static const unsigned char kMark[] = {0xEF, 0xBB, 0xBF};
    rapidjson::StringStream stream(text.c_str());
    for (const unsigned char mark : kMark)
        if (static_cast<unsigned char>(stream.Peek()) == mark)
            stream.Take();
    document.ParseStream<rapidjson::kParseIterativeFlag>(stream);
    return !document.HasParseError();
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
