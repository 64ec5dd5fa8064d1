/*
 * Passes times on to replay listeners as events. Construction and destruction tie the object to
 * the repository, and each skips that step when there is no repository instance.
 */
#include "Repository/SurrogateTimeSync.h"

#include "Repository/ZDataRepository.h"

SurrogateTimeSync::SurrogateTimeSync()
{
    if (ZDataRepository* repository = ZDataRepository::Instance())
        repository->RegisterDataReplayTimeSync(this);
}

SurrogateTimeSync::~SurrogateTimeSync()
{
    if (ZDataRepository* repository = ZDataRepository::Instance())
        repository->UnregisterDataReplayTimeSync(this);
}

void SurrogateTimeSync::SetTimeSync(const ZDataValue& time)
{
    if (!ReplayTimeSyncEvent.HasDelegates())
        return;
    ZData::ZDataReplayTimeUpdatedEventArgs args(time);
    ReplayTimeSyncEvent.Raise(*this, args);
}
