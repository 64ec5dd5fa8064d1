#pragma once

#include "Codecs/RapidJSONHeaders.h"

// Members of the zipped format's experiment document that hold an array or
// an object. A member of another type counts as absent, as the typed reads
// of JSONHelper treat theirs.
namespace OTK2Json {

inline const rapidjson::Value* Member(const rapidjson::Value& object, const char* name)
{
    if (!object.IsObject())
        return nullptr;
    const auto it = object.FindMember(name);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

inline const rapidjson::Value* ArrayMember(const rapidjson::Value& object, const char* name)
{
    const rapidjson::Value* value = Member(object, name);
    return value && value->IsArray() ? value : nullptr;
}

inline const rapidjson::Value* ObjectMember(const rapidjson::Value& object, const char* name)
{
    const rapidjson::Value* value = Member(object, name);
    return value && value->IsObject() ? value : nullptr;
}

// A number of either kind, else the fallback.
inline double NumberMember(const rapidjson::Value& object, const char* name, double fallback)
{
    const rapidjson::Value* value = Member(object, name);
    return value && value->IsNumber() ? value->GetDouble() : fallback;
}

} // namespace OTK2Json
