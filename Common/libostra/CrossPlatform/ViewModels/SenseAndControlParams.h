#pragma once

#include "util/JSONText.h"

#include "Identifiers/ExperimentUID.h"

#include <QString>

// The parameters of one block-coding request. Each read answers false when
// the member is missing or of another JSON type than the request takes, so
// that a request reads everything before it changes anything.
class SenseAndControlParams
{
public:
    explicit SenseAndControlParams(const rapidjson::Value& params) : mParams(params) {}

    bool Text(const char* name, QString& out) const
    {
        const rapidjson::Value* value = JSONText::FindMember(mParams, name);
        if (!value || !value->IsString())
            return false;
        out = QString::fromUtf8(value->GetString(), int(value->GetStringLength()));
        return true;
    }
    // Text that is no UUID gives the null id, which names nothing.
    bool Id(const char* name, ExperimentUID& out) const
    {
        QString text;
        if (!Text(name, text))
            return false;
        out = ExperimentUID(text);
        return true;
    }
    // A number with a 32-bit signed integer value.
    bool Integer(const char* name, int& out) const
    {
        const rapidjson::Value* value = JSONText::FindMember(mParams, name);
        if (!value || !value->IsInt())
            return false;
        out = value->GetInt();
        return true;
    }
    bool Integer64(const char* name, qint64& out) const
    {
        const rapidjson::Value* value = JSONText::FindMember(mParams, name);
        if (!value || !value->IsInt64())
            return false;
        out = value->GetInt64();
        return true;
    }
    bool Number(const char* name, double& out) const
    {
        const rapidjson::Value* value = JSONText::FindMember(mParams, name);
        if (!value || !value->IsNumber())
            return false;
        out = value->GetDouble();
        return true;
    }
    bool Boolean(const char* name, bool& out) const
    {
        const rapidjson::Value* value = JSONText::FindMember(mParams, name);
        if (!value || !value->IsBool())
            return false;
        out = value->GetBool();
        return true;
    }

private:
    const rapidjson::Value& mParams;
};
