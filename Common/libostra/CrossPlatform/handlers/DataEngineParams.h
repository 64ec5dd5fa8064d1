/*
 * Tests whether a JSON value has one expected type, looking into the elements for the two typed
 * array kinds, so that a caller can refuse a request before it uses a typed getter.
 */
#pragma once

// The JSON types the "DataEngineHandler" requests' members must have.
#include "Codecs/RapidJSONHeaders.h"

namespace DataEngineParams {

enum class ParamType { Bool, Int, UInt, Number, String, Object, Array, IntArray, StringArray };

inline bool HasType(const rapidjson::Value& value, ParamType type)
{
    switch (type) {
    case ParamType::Bool:
        return value.IsBool();
    case ParamType::Int:
        return value.IsInt();
    case ParamType::UInt:
        return value.IsUint();
    case ParamType::Number:
        return value.IsNumber();
    case ParamType::String:
        return value.IsString();
    case ParamType::Object:
        return value.IsObject();
    case ParamType::Array:
        return value.IsArray();
    case ParamType::IntArray:
    case ParamType::StringArray:
        if (!value.IsArray())
            return false;
        // An empty array passes for both kinds. [1, 2.5] fails as IntArray because IsInt is false
        // for 2.5.
        for (const rapidjson::Value& element : value.GetArray())
            if (type == ParamType::IntArray ? !element.IsInt() : !element.IsString())
                return false;
        return true;
    }
    return false;
}

} // namespace DataEngineParams
