/*
 * Moves calculation sources through their life over three owning maps: Make puts a new one in
 * mCreated, AddDataSource moves it to mActive, a recoverable removal moves it to mDeleted, and
 * RecoverDataSource brings it back. Moving the owning pointer leaves the object at its address, so
 * a pointer got at creation stays good until a removal that is not recoverable or the end of the
 * repository. Each of these steps writes to mLog when it succeeds.
 */
#include "FakeCalculationRepository.h"

#include "Identifiers/ZExperimentUIDManager.h"
#include "Sources/ZDataSummary.h"

FakeCalculationRepository::FakeCalculationRepository() { ZData::RegisterRepository(this); }

FakeCalculationRepository::~FakeCalculationRepository()
{
    // Another repository may have registered itself since; clearing the registration without this
    // test would drop that one instead.
    if (ZData::Repository() == this)
        ZData::RegisterRepository(nullptr);
}

ZData::IDataSource* FakeCalculationRepository::GetDataSource(const ExperimentUID& id)
{
    // Active calculation sources come before measurements. A source that is created but not yet
    // added, or removed, is not found here.
    if (FakeCalculationSource* source = Active(id))
        return source;
    auto it = mMeasurements.find(id);
    return it == mMeasurements.end() ? nullptr : it->second;
}

ZData::IDataMeasurement* FakeCalculationRepository::GetDataMeasurement(const ExperimentUID& id) const
{
    auto it = mMeasurements.find(id);
    return it == mMeasurements.end() ? nullptr : it->second;
}

FakeCalculationSource* FakeCalculationRepository::Active(const ExperimentUID& id) const
{
    auto it = mActive.find(id);
    return it == mActive.end() ? nullptr : it->second.get();
}

FakeCalculationSource* FakeCalculationRepository::Make(ZData::DataSourceType::Enum type, const QString& name)
{
    const ExperimentUID id = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    auto* source = new FakeCalculationSource(id, type, name);
    // The map owns the source from here on; callers get a plain pointer and must not delete it.
    mCreated[id].reset(source);
    mLog << QString("create %1 %2").arg(int(type)).arg(name);
    return source;
}

ZData::ICalculationMeasurement* FakeCalculationRepository::CreateCalculationMeasurement(const QString& name)
{
    return Make(ZData::DataSourceType::CalculationMeasurement, name);
}

// The identifier argument is ignored: Make draws a fresh one, so read it from the returned source.
ZData::ICalculationMeasurement* FakeCalculationRepository::CreateCalculationMeasurement(
    const QString& name, ZData::DataSourceType::Enum type, const ExperimentUID&)
{
    return Make(type, name);
}

ZData::IDataSource* FakeCalculationRepository::CreateModelRange(const QString& name, double, double, int)
{
    return Make(ZData::DataSourceType::ModelRangeMeasurement, name);
}

ZData::IDataSource* FakeCalculationRepository::CreateImmediateCalculation(const QString& name)
{
    return Make(ZData::DataSourceType::ImmediateCalculation, name);
}

void FakeCalculationRepository::AddDataSource(ZData::IDataSource* source)
{
    if (!source)
        return;
    // Only a source waiting in mCreated can be added. Adding it a second time finds nothing and
    // does not log.
    auto it = mCreated.find(source->GetID());
    if (it == mCreated.end())
        return;
    // Logged before the move, which leaves it->second null.
    mLog << QString("add %1 %2").arg(int(it->second->mType)).arg(it->second->mName);
    mActive[it->first] = std::move(it->second);
    mCreated.erase(it);
}

bool FakeCalculationRepository::RemoveDataSource(const ExperimentUID& id, bool recoverable)
{
    auto it = mActive.find(id);
    if (it == mActive.end())
        return false;
    mLog << QString("remove %1%2").arg(it->second->mName, recoverable ? " recoverable" : "");
    if (recoverable)
        mDeleted[id] = std::move(it->second);
    // Without the move above, this erase destroys the source and pointers to it dangle.
    mActive.erase(it);
    return true;
}

bool FakeCalculationRepository::RecoverDataSource(const ExperimentUID& id)
{
    auto it = mDeleted.find(id);
    if (it == mDeleted.end())
        return false;
    mLog << QString("recover %1").arg(it->second->mName);
    mActive[id] = std::move(it->second);
    mDeleted.erase(it);
    return true;
}

void FakeCalculationRepository::GetDataSummaryList(ZDataSummary& summary, const ZDataSummaryDefinition& request,
                                                   DataSummaryFilter::Enum, ZData::DataSetFilter::Enum,
                                                   ZData::GenericMeasurementType::Enum, ZData::UnitType::Enum,
                                                   const QList<ZData::GenericMeasurementType::Enum>&)
{
    // A request with no data-source level gets no nodes at all.
    if (request.GetChildIndexOfSummaryType(ZDataSummaryType::DataSource) < 0)
        return;
    auto add = [&summary](ZData::IDataSource* source) {
        summary.AddChildGroup(ZDataSummaryType::DataSource)->mPayload = source;
    };
    // Both maps are walked in identifier order, not in the order of adding.
    for (const auto& entry : mMeasurements)
        if (!entry.second->mName.isEmpty())
            add(entry.second);
    for (const auto& entry : mActive)
        add(entry.second.get());
}
