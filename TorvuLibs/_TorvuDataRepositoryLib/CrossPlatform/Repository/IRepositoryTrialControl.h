#pragma once

#include "Events/ZEvent.h"
#include "Repository/ZRepositoryEventArgs.h"

namespace ZData {

class IRepository;

// The repository's trials; its events are sent with the repository as sender.
class IRepositoryTrialControl
{
public:
    virtual ~IRepositoryTrialControl() = default;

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
