#pragma once

#include "Codecs/RapidJSONHeaders.h"

#include <limits>

// Member edits of the page documents that the zipped-format converter brings
// to the current form.
namespace OTK2PageJson {

inline rapidjson::Value* Member(rapidjson::Value& object, const char* name)
{
    if (!object.IsObject())
        return nullptr;
    const auto it = object.FindMember(name);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

inline const rapidjson::Value* Member(const rapidjson::Value& object, const char* name)
{
    return Member(const_cast<rapidjson::Value&>(object), name);
}

// Present and not null.
inline rapidjson::Value* Present(rapidjson::Value& object, const char* name)
{
    rapidjson::Value* value = Member(object, name);
    return value && !value->IsNull() ? value : nullptr;
}

// An integer member; false when absent or of another type.
inline bool Int(const rapidjson::Value& object, const char* name, int& value)
{
    const rapidjson::Value* member = Member(object, name);
    if (!member || !member->IsInt())
        return false;
    value = member->GetInt();
    return true;
}

// Every member of that name: a reader takes the first, so none may stay
// behind the rewritten one.
inline void RemoveAll(rapidjson::Value& object, const char* name)
{
    while (object.RemoveMember(name)) {
    }
}

// An index moved by one past the int range is kept exact as a 64-bit number.
inline void AddInteger(rapidjson::Value& object, const char* name, long long value,
                       rapidjson::Document::AllocatorType& allocator)
{
    rapidjson::Value v;
    if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
        v.SetInt(static_cast<int>(value));
    else
        v.SetInt64(value);
    object.AddMember(rapidjson::Value(name, allocator), v, allocator);
}

inline int Clamped(long long value)
{
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

} // namespace OTK2PageJson
