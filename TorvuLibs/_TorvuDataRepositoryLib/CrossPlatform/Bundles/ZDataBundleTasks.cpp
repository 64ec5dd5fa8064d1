#include "Bundles/ZDataBundle.h"

#include "Bundles/ZDataInput.h"
#include "Selections/ZSelectionManager.h"

// ---- tasks ----

void ZDataBundle::AddBundleTask(BundleTask::Enum type, ZEventArgs* args)
{
    mTasks.append(new BundleTask(type, args));
    mTaskTimer.Start();
}

void ZDataBundle::PerformOneTask(BundleTask*) {}

// ---- selections ----

bool ZDataBundle::AnyInputHasSelections() const
{
    ZSelectionManager* manager = ZSelectionManager::Instance();
    if (!manager)
        return false;
    for (ZDataInput* input : mInputs)
        if (manager->DataHasSelections(GetPersistableDataTokenForInput(*input), mSelectionScopeID))
            return true;
    return false;
}

void ZDataBundle::UnsubscribeSelectionScope() {}

// ---- frames ----

void ZDataBundle::SetFrameMode(ZData::FrameMode::Enum mode)
{
    if (mode == mFrameMode)
        return;
    mFrameMode = mode;
    ResetAlignment(ZData::BundleDataChangeAction::FrameModeChanged, ZData::DataValueChangeAction::Undefined, false);
}
