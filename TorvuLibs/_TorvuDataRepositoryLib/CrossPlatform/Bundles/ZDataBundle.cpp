#include "Bundles/ZDataBundle.h"

#include "Bundles/ZDataInput.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "Repository/ZDataRepository.h"

ZDataBundle::ZDataBundle(ZData::IDataBundleOwner* owner)
    : mOwner(owner), mBundleID(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID())
{
}

ZDataBundle::~ZDataBundle()
{
    qDeleteAll(mInputs);
    mInputs.clear();
}

ZDataInput* ZDataBundle::FindMatchingInput(const ZDataToken& token, ZData::MatchCriteria::Enum criteria) const
{
    ZDataRepository* repository = ZDataRepository::Instance();
    if (!repository || token.GetDataSourceID() == ZData::NullDataSourceID)
        return nullptr;
    for (ZDataInput* input : mInputs)
        if (input && repository->CompareTokens(token, input->GetDataToken(), criteria))
            return input;
    return nullptr;
}
