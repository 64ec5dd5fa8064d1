#pragma once

#include "Codecs/RapidJSONHeaders.h"

#include <limits>

// Member edits of the page documents that the zipped-format converter brings
// to the current form.
namespace OTK2PageJson {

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
