#pragma once

#include "request/JSONText.h"

#include "Identifiers/ExperimentUID.h"
#include "JSON/JSONHelper.h"

#include <QString>

#include <cstdint>
#include <string>

// The JSON types a request's members are read as.
enum class ParamType {
    Any,
    Bool,
    Int,
    UInt,
    Int64,
    Number,
    String,
    Object,
    Array,
    // Arrays whose every element is of the kind.
    IntArray,
    NumberArray,
    BoolArray,
    StringArray
};

// The element kind of an array type; Any for the others.
inline ParamType ElementType(ParamType type)
{
    switch (type) {
    case ParamType::IntArray: return ParamType::Int;
    case ParamType::NumberArray: return ParamType::Number;
    case ParamType::BoolArray: return ParamType::Bool;
    case ParamType::StringArray: return ParamType::String;
    default: return ParamType::Any;
    }
}

inline bool HasParamType(const rapidjson::Value& value, ParamType type)
{
    switch (type) {
    case ParamType::Any:
        return true;
    case ParamType::Bool:
        return value.IsBool();
    case ParamType::Int:
        return value.IsInt();
    case ParamType::UInt:
        return value.IsUint();
    case ParamType::Int64:
        return value.IsInt64();
    case ParamType::Number:
        return value.IsNumber();
    case ParamType::String:
        return value.IsString();
    case ParamType::Object:
        return value.IsObject();
    case ParamType::Array:
        return value.IsArray();
    case ParamType::IntArray:
    case ParamType::NumberArray:
    case ParamType::BoolArray:
    case ParamType::StringArray:
        if (!value.IsArray())
            return false;
        for (const rapidjson::Value& element : value.GetArray())
            if (!HasParamType(element, ElementType(type)))
                return false;
        return true;
    }
    return false;
}

// The "params" of one page request, read by name. Three ways to read a member:
//   Require  - missing, or of another type: the request is refused;
//   Find     - missing reads as absent; of another type: the request is refused;
//   Optional - missing or of another type reads as absent; never refuses.
// A request reads everything it needs before it acts, then asks Refused():
// what a refused request answers (-32602 or the bare reply) is the handler's;
// MissingOnly() tells a handler that answers the two apart whether only
// required members were missing. Params that are missing or no object have
// no members.
class ParamReader
{
public:
    using Type = ParamType;

    explicit ParamReader(const rapidjson::Value* params) : mParams(params && params->IsObject() ? params : nullptr) {}
    explicit ParamReader(const rapidjson::Value& params) : ParamReader(&params) {}

    // The params object; an empty one when there is none.
    const rapidjson::Value& Whole() const
    {
        static const rapidjson::Value kNone(rapidjson::kObjectType);
        return mParams ? *mParams : kNone;
    }
    bool Refused() const { return mRefused || mMissing; }
    // Refused, and only because required members were missing.
    bool MissingOnly() const { return mMissing && !mRefused; }
    // Refuses the request as a member of another type does.
    void Refuse() { mRefused = true; }
    // The params object, for a method that cannot do without one: missing
    // params, or params that are no object, refuse the request.
    const rapidjson::Value* RequireParams()
    {
        if (!mParams)
            mRefused = true;
        return mParams;
    }

    // Present and not null.
    const rapidjson::Value* Present(const char* name) const
    {
        return mParams ? JSONHelper::FindPresent(*mParams, name) : nullptr;
    }

    const rapidjson::Value* Find(const char* name, Type type) { return Find(mParams, name, type); }
    const rapidjson::Value* Find(const rapidjson::Value& object, const char* name, Type type)
    {
        return Find(&object, name, type);
    }
    const rapidjson::Value* Find(const rapidjson::Value* object, const char* name, Type type)
    {
        const rapidjson::Value* value = Member(object, name);
        if (!value)
            return nullptr;
        if (!HasParamType(*value, type)) {
            mRefused = true;
            return nullptr;
        }
        return value;
    }
    const rapidjson::Value* Require(const char* name, Type type) { return Require(mParams, name, type); }
    const rapidjson::Value* Require(const rapidjson::Value& object, const char* name, Type type)
    {
        return Require(&object, name, type);
    }
    const rapidjson::Value* Require(const rapidjson::Value* object, const char* name, Type type)
    {
        const bool present = Member(object, name) != nullptr;
        const rapidjson::Value* value = Find(object, name, type);
        if (!present)
            mMissing = true;
        return value;
    }
    const rapidjson::Value* Optional(const char* name, Type type) const { return Optional(mParams, name, type); }
    // A member of an object found in the params (null: none); never refuses.
    static const rapidjson::Value* Optional(const rapidjson::Value& object, const char* name, Type type)
    {
        return Optional(&object, name, type);
    }
    static const rapidjson::Value* Optional(const rapidjson::Value* object, const char* name, Type type)
    {
        const rapidjson::Value* value = Member(object, name);
        return value && HasParamType(*value, type) ? value : nullptr;
    }

    // Typed reads: true with the value when the member is there with the type.
    bool String(const char* name, QString& out) { return Text(Find(name, Type::String), out); }
    bool RequireString(const char* name, QString& out) { return Text(Require(name, Type::String), out); }
    // Text that is no UUID gives the null id, which names nothing.
    bool Id(const char* name, ExperimentUID& out) { return IdOf(Find(name, Type::String), out); }
    bool RequireId(const char* name, ExperimentUID& out) { return IdOf(Require(name, Type::String), out); }
    bool Int(const char* name, int& out) { return Int(Find(name, Type::Int), out); }
    bool RequireInt(const char* name, int& out) { return Int(Require(name, Type::Int), out); }
    bool Bool(const char* name, bool& out) { return Bool(Find(name, Type::Bool), out); }
    bool RequireBool(const char* name, bool& out) { return Bool(Require(name, Type::Bool), out); }
    bool Number(const char* name, double& out) { return Number(Find(name, Type::Number), out); }
    bool RequireNumber(const char* name, double& out) { return Number(Require(name, Type::Number), out); }

    // Required members by value: empty, zero or false when refused.
    std::string RequiredString(const char* name) { return StdString(Require(name, Type::String)); }
    int RequiredInt(const char* name)
    {
        const rapidjson::Value* value = Require(name, Type::Int);
        return value ? value->GetInt() : 0;
    }
    std::uint32_t RequiredUInt(const char* name)
    {
        const rapidjson::Value* value = Require(name, Type::UInt);
        return value ? value->GetUint() : 0;
    }
    double RequiredNumber(const char* name) { return RequiredNumber(mParams, name); }
    double RequiredNumber(const rapidjson::Value* object, const char* name)
    {
        const rapidjson::Value* value = Require(object, name, Type::Number);
        return value ? value->GetDouble() : 0.0;
    }
    bool RequiredBool(const char* name)
    {
        const rapidjson::Value* value = Require(name, Type::Bool);
        return value && value->GetBool();
    }
    // A missing member is empty text; one of another type refuses the request.
    std::string FoundString(const char* name) { return StdString(Find(name, Type::String)); }
    // The text when the member is one; empty otherwise.
    std::string OptionalString(const char* name) const { return StdString(Optional(name, Type::String)); }

    static std::string StdString(const rapidjson::Value* value)
    {
        return value ? std::string(value->GetString(), value->GetStringLength()) : std::string();
    }
    static bool Text(const rapidjson::Value* value, QString& out)
    {
        if (!value)
            return false;
        out = QString::fromUtf8(value->GetString(), int(value->GetStringLength()));
        return true;
    }
    static bool IdOf(const rapidjson::Value* value, ExperimentUID& out)
    {
        QString text;
        if (!Text(value, text))
            return false;
        out = ExperimentUID(text);
        return true;
    }
    static bool Int(const rapidjson::Value* value, int& out)
    {
        if (!value)
            return false;
        out = value->GetInt();
        return true;
    }
    static bool Bool(const rapidjson::Value* value, bool& out)
    {
        if (!value)
            return false;
        out = value->GetBool();
        return true;
    }
    static bool Number(const rapidjson::Value* value, double& out)
    {
        if (!value)
            return false;
        out = value->GetDouble();
        return true;
    }

private:
    static const rapidjson::Value* Member(const rapidjson::Value* object, const char* name)
    {
        return object ? JSONHelper::FindMember(*object, name) : nullptr;
    }

    const rapidjson::Value* mParams;
    // A member of another type, or Refuse().
    bool mRefused = false;
    // A required member that was missing.
    bool mMissing = false;
};
