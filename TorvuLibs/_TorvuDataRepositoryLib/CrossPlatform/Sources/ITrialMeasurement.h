#pragma once

#include "Events/ZEvent.h"
#include "Identifiers/ExperimentUID.h"
#include "Repository/ZRepositoryEventArgs.h"

#include <QList>

namespace ZData {

class IDataMeasurement;
class ITrialInfo;

// A measurement whose data sets follow trials. Its events follow the
// repository's trial events and the run rows of each trial.
class ITrialMeasurement
{
public:
    virtual ~ITrialMeasurement() = default;

    virtual IDataMeasurement* GetCorrespondingDataMeasurement() const = 0;
    // Null when the measurement has no information for that trial.
    virtual ITrialInfo* GetTrialInfo(const ExperimentUID& trialID) const = 0;
    virtual void GetTrialList(QList<ITrialInfo*>& trials) const = 0;

    ZEvent<ITrialMeasurement&, TrialEventArgs&> TrialAdded;
    ZEvent<ITrialMeasurement&, TrialEventArgs&> PreTrialDeleted;
    ZEvent<ITrialMeasurement&, TrialEventArgs&> TrialDeleted;
    ZEvent<ITrialMeasurement&, TrialEventArgs&> TrialUndeleted;
    ZEvent<ITrialMeasurement&, TrialEventArgs&> TrialRunAdded;
    ZEvent<ITrialMeasurement&, TrialEventArgs&> TrialRunRemoved;
};

} // namespace ZData
