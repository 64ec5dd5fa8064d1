/*
 * Parses JSON and reads members without the caller having to check types first: FindMember answers
 * null for a non-object or a missing member, and the other readers build on it.
 */
#include "util/JSONText.h"

namespace JSONText {

bool Parse(rapidjson::Document& document, const std::string& text)
{
    document.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
    return !document.HasParseError();
}

const rapidjson::Value* FindMember(const rapidjson::Value& object, const char* name)
{
    if (!object.IsObject())
        return nullptr;
    const auto it = object.FindMember(name);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

std::string StringMember(const rapidjson::Value& object, const char* name)
{
    const rapidjson::Value* value = FindMember(object, name);
    if (!value || !value->IsString())
        return std::string();
    // The explicit length keeps text that holds NUL characters whole.
    return std::string(value->GetString(), value->GetStringLength());
}

// The id and method are copied even from an incomplete request; complete tells whether all four
// members are there with the right types. params points into request, which must outlive the
// envelope.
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
