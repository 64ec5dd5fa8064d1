#pragma once

#include "Colors/ZColor.h"
#include "Enumerations/ZDataParameter.h"
#include "Formatting/ZNumberFormatter.h"
#include "Identifiers/ExperimentUID.h"
#include "Tokens/ZDataToken.h"

namespace ZData {
class IDataMeasurement;
}

// What a data set may ask of the measurement that owns it.
class IDataSetContainer
{
public:
    virtual ~IDataSetContainer() = default;

    virtual ZDataToken GetDataToken() const = 0;
    virtual ExperimentUID GetID() const = 0;
    virtual double GetRegularInterval() const = 0;
    virtual bool IsStartValueOnInterval(const ExperimentUID& id) const = 0;
    // Whether the measurement is sampled (false in the measurement base).
    virtual bool IsSampled() const = 0;
    virtual double GetSampleRate(const ExperimentUID& id) const = 0;
    virtual ZNumberFormatter GetNumberFormatter() const = 0;
    virtual ZData::DataParameter::DataGroup::Enum GetDataGroup() const = 0;
    virtual ZData::IDataMeasurement* GetDataMeasurementInterface() = 0;
    // A storage could not grow: the repository tells the user once collection allows it.
    virtual void _NotifyStorageOverflow() = 0;
    virtual void _NotifyDataReadFilterChanged(const ExperimentUID&) {}
    // The current set replays while the recording mode is Manual or PreStart.
    virtual bool IsReplayingInRecordingMode() const = 0;
    virtual bool _IsSwitchingFromPreStartMode() const = 0;
    virtual void _NotifyReceivedStopTime() = 0;
    virtual bool GetUsePreferredColor() const = 0;
    // The preferred colour while preferred colours are in use, otherwise no colour.
    virtual ZColor GetNewDataSetColor() const = 0;
};
