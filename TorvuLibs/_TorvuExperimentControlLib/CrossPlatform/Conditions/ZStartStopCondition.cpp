/*
 * Connects a condition to live data through a repository bundle with a tester adapter on input 0,
 * where mBundle doubles as the sign that testing is on.
 */
#include "Conditions/ZStartStopCondition.h"

#include "Adapters/ConditionTesterAdapter.h"
#include "Bundles/IDataBundle1D.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Repository/IRepository.h"
#include "Tokens/ZDataToken.h"

ZStartStopCondition::ZStartStopCondition(const ExperimentUID& source) : ZCondition(source) {}

ZStartStopCondition::~ZStartStopCondition()
{
    // The adapter was given a reference to this condition, so the bundle must go first.
    StopTesting();
}

void ZStartStopCondition::StartTesting()
{
    ZData::IRepository* repository = ZData::Repository();
    if (!GetActive() || mBundle || !repository)
        return;
    mBundle = repository->CreateDataBundle1D(nullptr);
    if (!mBundle)
        return;
    // A value left from an earlier test must not form an edge with the first new one.
    ResetEdge();
    // No data set named: the input takes the source's latest, the one being recorded.
    mBundle->SetGenericTokenMode(1);
    mBundle->RespondToNewDataSets(true);
    const ZDataToken token(GetDataSourceID(), ZData::NullSetID, ZData::DataSourceType::Undefined,
                           ZData::UnitType::None);
    mBundle->ConnectInputToData(0, token);
    mBundle->AddAdapter(0, new ConditionTesterAdapter(*this));
}

void ZStartStopCondition::StopTesting()
{
    if (!mBundle)
        return;
    ZData::IDataBundle1D* bundle = mBundle;
    // Cleared before the release, so a nested call finds nothing left to release.
    mBundle = nullptr;
    if (ZData::IRepository* repository = ZData::Repository())
        repository->ReleaseBundleInterface(bundle);
}
