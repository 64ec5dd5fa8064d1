#pragma once

#include "DataSets/IDataInfo.h"

#include <QString>

namespace ZData {

class ITrialMeasurement;

// A trial's new name.
class ZTrialNameChangedEventArgs : public ZEventArgs
{
public:
    explicit ZTrialNameChangedEventArgs(const QString& name) : mName(name) {}
    QString mName;
};

// The information of one trial of a trial-parameter measurement: a data set's
// information that also tells its trial's runs and whether the trial has a value.
class ITrialInfo : public IDataInfo
{
public:
    // Null when the measurement does not follow trials.
    virtual ITrialMeasurement* GetTrialMeasurement() const = 0;
    virtual bool ContainsRun(quint32 run) const = 0;
    // The trial has a non-empty value of the parameter.
    virtual bool HasValidValue() const = 0;

    ZEvent<ITrialInfo&, ZTrialNameChangedEventArgs&> TrialNameChanged;
    ZEvent<ITrialInfo&, ZDataSymbolChangedEventArgs&> TrialSymbolChanged;
};

} // namespace ZData
