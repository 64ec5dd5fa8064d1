#pragma once

#include "handlers/DataEngineParams.h"
#include "util/JSONText.h"

#include "Identifiers/ExperimentUID.h"

#include <QString>

// The "params" of one sensor request as its row reads them. A member that is
// present with another JSON type than the row reads rejects the request, and
// so does a missing one that the row needs; a rejected request changes
// nothing, so a row reads everything it needs before it acts.
class SensorRequestParams
{
public:
    using Type = DataEngineParams::ParamType;

    explicit SensorRequestParams(const rapidjson::Value& params) : mParams(params) {}

    const rapidjson::Value& Whole() const { return mParams; }
    bool Rejected() const { return mRejected; }
    void Reject() { mRejected = true; }

    bool Has(const char* name) const { return JSONText::FindMember(mParams, name) != nullptr; }
    // Present and not null.
    const rapidjson::Value* Present(const char* name) const
    {
        const rapidjson::Value* value = JSONText::FindMember(mParams, name);
        return value && !value->IsNull() ? value : nullptr;
    }

    // The member when present with the type; null when missing; a member of
    // another type rejects the request and gives null.
    const rapidjson::Value* Find(const char* name, Type type) { return Find(mParams, name, type); }
    const rapidjson::Value* Find(const rapidjson::Value& object, const char* name, Type type)
    {
        const rapidjson::Value* value = JSONText::FindMember(object, name);
        if (!value)
            return nullptr;
        if (!DataEngineParams::HasType(*value, type)) {
            mRejected = true;
            return nullptr;
        }
        return value;
    }
    // The same, but a missing member rejects the request too.
    const rapidjson::Value* Require(const char* name, Type type) { return Require(mParams, name, type); }
    const rapidjson::Value* Require(const rapidjson::Value& object, const char* name, Type type)
    {
        const rapidjson::Value* value = Find(object, name, type);
        if (!value)
            mRejected = true;
        return value;
    }
    // A member used only when present with the type; anything else counts as absent.
    const rapidjson::Value* Optional(const char* name, Type type) const
    {
        const rapidjson::Value* value = JSONText::FindMember(mParams, name);
        return value && DataEngineParams::HasType(*value, type) ? value : nullptr;
    }

    // Typed reads through Find: true with the value when present with the type.
    bool String(const char* name, QString& out) { return Text(Find(name, Type::String), out); }
    bool RequireString(const char* name, QString& out) { return Text(Require(name, Type::String), out); }
    bool Id(const char* name, ExperimentUID& out)
    {
        QString text;
        if (!String(name, text))
            return false;
        out = ExperimentUID(text);
        return true;
    }
    bool RequireId(const char* name, ExperimentUID& out)
    {
        QString text;
        if (!RequireString(name, text))
            return false;
        out = ExperimentUID(text);
        return true;
    }
    bool Int(const char* name, int& out) { return Int(Find(name, Type::Int), out); }
    bool RequireInt(const char* name, int& out) { return Int(Require(name, Type::Int), out); }
    bool Bool(const char* name, bool& out) { return Bool(Find(name, Type::Bool), out); }
    bool RequireBool(const char* name, bool& out) { return Bool(Require(name, Type::Bool), out); }
    bool Number(const char* name, double& out) { return Number(Find(name, Type::Number), out); }
    bool RequireNumber(const char* name, double& out) { return Number(Require(name, Type::Number), out); }

    static bool Text(const rapidjson::Value* value, QString& out)
    {
        if (!value)
            return false;
        out = QString::fromUtf8(value->GetString(), int(value->GetStringLength()));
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
    const rapidjson::Value& mParams;
    bool mRejected = false;
};
