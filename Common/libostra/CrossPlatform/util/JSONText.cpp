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
    return std::string(value->GetString(), value->GetStringLength());
}

} // namespace JSONText
