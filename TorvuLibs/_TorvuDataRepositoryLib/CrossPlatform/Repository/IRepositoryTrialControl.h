#pragma once

#include "Events/ZEvent.h"
#include "Identifiers/ExperimentUID.h"
#include "Repository/ZRepositoryEventArgs.h"

#include <QString>

namespace ZData {

class IRepository;

// The repository's trials; its events are sent with the repository as sender.
class IRepositoryTrialControl
{
public:
    virtual ~IRepositoryTrialControl() = default;

    // The new trial's identifier; the null group id when a trial has that number already.
    virtual ExperimentUID AddTrial(unsigned int number, const QString& name) = 0;
    // The trial's runs stay; listeners hear of the deletion before and after the row goes.
    virtual void DeleteTrial(unsigned int number, bool keepRecoverable) = 0;
    virtual void RecoverTrial(const ExperimentUID& id) = 0;
    virtual void PermanentlyDeleteTrial(const ExperimentUID& id) = 0;
    virtual bool DoesTrialExist(unsigned int number) const = 0;
    virtual void SetCurrentTrial(unsigned int number) = 0;
    virtual unsigned int GetCurrentTrial() const = 0;
    // The parameter manager's code; 0 when the run moved.
    virtual int MoveRunToTrial(unsigned int runNumber, unsigned int trialNumber) = 0;

    ZEvent<IRepository&, TrialEventArgs&> TrialAdded;
    ZEvent<IRepository&, TrialEventArgs&> PreTrialDeleted;
    ZEvent<IRepository&, TrialEventArgs&> TrialDeleted;
    ZEvent<IRepository&, TrialEventArgs&> TrialUndeleted;
    ZEvent<IRepository&, TrialEventArgs&> CurrentTrialChanged;
    ZEvent<IRepository&, ZRunMovedToTrialEventArgs&> RunMovedToTrial;
};

// The running repository's trials; null before it starts.
IRepositoryTrialControl* RepositoryTrialControl();

} // namespace ZData
