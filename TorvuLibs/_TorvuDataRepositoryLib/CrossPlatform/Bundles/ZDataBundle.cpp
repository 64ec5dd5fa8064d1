#include "Bundles/ZDataBundle.h"

#include "Identifiers/ZExperimentUIDManager.h"

ZDataBundle::ZDataBundle(ZData::IDataBundleOwner* owner)
    : mOwner(owner), mBundleID(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID())
{
}
