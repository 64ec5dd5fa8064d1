/*
 * Creates and retires the repository's shared objects: the four master axes, the data bundles and
 * the private axes made for bundles. Live axes sit in mDataSources and live bundles in mBundles,
 * keyed by bundle ID. Retiring moves an object to a released list and starts
 * mGarbageCollectionTimer; nothing is deleted here. CreateMasterMeasurements must run before a
 * private time, date-time or wavelength axis is requested, because those are built on their
 * master.
 */
#include "Repository/ZDataRepository.h"

#include "Bundles/IDataBundle.h"
#include "Bundles/ZDataBundle.h"
#include "Bundles/ZDataBundle1D.h"
#include "Bundles/ZDataBundle2D.h"
#include "Bundles/ZDataBundleCurveFit.h"
#include "Bundles/ZDataBundleFFT.h"
#include "Bundles/ZDataBundleHistogram.h"
#include "Bundles/ZDataBundlenD.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "Sources/ZIndexMeasurement.h"
#include "Sources/ZTimeMeasurement.h"
#include "Sources/ZWavelengthMeasurement.h"

namespace {

ExperimentUID NewID()
{
    return ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
}

} // namespace

// ---- the masters ----

void ZDataRepository::SetAutoDataSetName(const QString& text) { ZTimeMeasurement::SetAutoTimeName(text); }
// Like its neighbours, this passes the text to a class-level function of ZTimeMeasurement, so the
// name belongs to the class and not to one axis.
void ZDataRepository::SetTimeDefaultLongName(const QString& text) { ZTimeMeasurement::SetDefaultLongName(text); }
void ZDataRepository::SetTimeDefaultShortName(const QString& text) { ZTimeMeasurement::SetDefaultShortName(text); }
void ZDataRepository::SetTimeDefaultMeasurementName(const QString& text)
{
    ZTimeMeasurement::SetDefaultMeasurementName(text);
}
void ZDataRepository::SetTimeDefaultGenericName(const QString& text) { ZTimeMeasurement::SetDefaultGenericName(text); }
void ZDataRepository::SetTimeDefaultSymbolName(const QString& text) { ZTimeMeasurement::SetDefaultSymbolName(text); }

// Call this once per repository. Each master is held twice, by its own member pointer and by
// mDataSources; a second call would append four more sources and repoint the members at them.
void ZDataRepository::CreateMasterMeasurements()
{
    // The two null arguments are the places where a private axis passes its master and its bundle.
    mMasterWavelength = new ZWavelengthMeasurement(ZData::MasterWavelengthMeasurementID, nullptr, nullptr);
    mMasterWavelength->AddMeasurementReference();
    mMasterWavelength->SetInformationOnly(true);
    mMasterWavelength->SetInternal(true);
    mMasterWavelength->SetSavedInThisPass(false);
    mDataSources.append(mMasterWavelength);

    mMasterIndex = new ZIndexMeasurement(ZData::MasterIndexSourceID);
    mMasterIndex->AddMeasurementReference();
    mMasterIndex->SetMaster(true);
    mDataSources.append(mMasterIndex);

    // The time environment is set up before the first ZTimeMeasurement is constructed; keep this
    // order.
    ZTimeMeasurement::InitializeTimeEnvironment();
    // The flag separates the two time masters: false for time, true for date-time. Private axes
    // repeat the same flag.
    mMasterTime = new ZTimeMeasurement(NewID(), false);
    mMasterTime->AddMeasurementReference();
    mDataSources.append(mMasterTime);

    mMasterDateTime = new ZTimeMeasurement(NewID(), true);
    mMasterDateTime->AddMeasurementReference();
    mDataSources.append(mMasterDateTime);
}

// Clears only the member pointer; the source stays in mDataSources and is not deleted. The null
// checks elsewhere rely on this to notice that a master is gone. A source that is no master
// changes nothing.
void ZDataRepository::ForgetMaster(const ZDataSource* source)
{
    if (source == mMasterWavelength)
        mMasterWavelength = nullptr;
    if (source == mMasterIndex)
        mMasterIndex = nullptr;
    if (source == mMasterTime)
        mMasterTime = nullptr;
    if (source == mMasterDateTime)
        mMasterDateTime = nullptr;
}

void ZDataRepository::AddIndpendentMeasurementAssociation(const ZDataToken& token)
{
    // A listener may remove a master meanwhile: each is looked at when its turn comes.
    if (mMasterTime)
        mMasterTime->AddAssociation(token);
    if (mMasterDateTime)
        mMasterDateTime->AddAssociation(token);
    if (mMasterIndex)
        mMasterIndex->AddAssociation(token);
    if (mMasterWavelength)
        mMasterWavelength->AddAssociation(token);
}

// ---- bundles ----

void ZDataRepository::RegisterBundle(ZDataBundle* bundle)
{
    if (!bundle)
        return;
    // Look up the old entry before inserting, since insert overwrites the value under an equal
    // key. If ID 7 maps to A and B arrives with ID 7, B becomes the live bundle and A is retired.
    // Registering A again retires nothing.
    ZDataBundle* previous = mBundles.value(bundle->GetBundleID(), nullptr);
    mBundles.insert(bundle->GetBundleID(), bundle);
    // A replaced bundle is no longer reachable: it goes like a released one.
    if (previous && previous != bundle) {
        previous->BundleHasBeenReleased();
        mReleasedBundles.append(previous);
        mGarbageCollectionTimer.Start();
    }
}

ZData::IDataBundle1D* ZDataRepository::CreateDataBundle1D(ZData::IDataBundleOwner* owner)
{
    // The map receives the concrete bundle while the caller gets its interface, which later goes
    // back through ReleaseBundleInterface.
    auto* bundle = new ZDataBundle1D(owner);
    RegisterBundle(bundle);
    return bundle;
}

ZData::IDataBundleFFT* ZDataRepository::CreateDataBundleFFT(ZData::IDataBundleOwner* owner)
{
    auto* bundle = new ZDataBundleFFT(owner);
    RegisterBundle(bundle);
    return bundle;
}

ZData::IDataBundleCurveFit* ZDataRepository::CreateDataBundleCurveFit(ZData::IDataBundleOwner* owner)
{
    auto* bundle = new ZDataBundleCurveFit(owner);
    RegisterBundle(bundle);
    return bundle;
}

ZData::IDataBundlenD* ZDataRepository::CreateDataBundlenD(ZData::IDataBundleOwner* owner)
{
    auto* bundle = new ZDataBundlenD(owner);
    RegisterBundle(bundle);
    return bundle;
}

ZData::IDataBundleHistogram* ZDataRepository::CreateDataBundleHistogram(ZData::IDataBundleOwner* owner)
{
    auto* bundle = new ZDataBundleHistogram(owner);
    RegisterBundle(bundle);
    return bundle;
}

void ZDataRepository::ReleaseBundleInterface(ZData::IDataBundle* bundle)
{
    if (!bundle)
        return;
    // take removes the entry and returns it, or null for an unknown ID. Releasing a bundle again
    // before it is collected therefore does not queue it twice.
    ZDataBundle* held = mBundles.take(bundle->GetBundleID());
    if (!held)
        return;
    held->BundleHasBeenReleased();
    mReleasedBundles.append(held);
    mGarbageCollectionTimer.Start();
}

IBundleDetail* ZDataRepository::GetIBundleDetailInterface(ZData::IDataBundle* bundle)
{
    // Gives null once the bundle has been released, even if it has not been collected yet.
    return bundle ? mBundles.value(bundle->GetBundleID(), nullptr) : nullptr;
}

ZData::IDataBundle2D* ZDataRepository::CreateDataBundle2D(ZData::IDataBundleOwner* owner)
{
    auto* bundle = new ZDataBundle2D(owner);
    RegisterBundle(bundle);
    return bundle;
}

// ---- private axes ----

ZData::IDataSource* ZDataRepository::AddProxyIndependentMeasurement(ZData::IndependentMeasurementType::Enum type,
                                                                    ZDataBundle* bundle)
{
    // Stays null for an unlisted type or a missing master; then nothing is registered and the
    // caller gets null.
    ZDataSource* axis = nullptr;
    switch (type) {
    case ZData::IndependentMeasurementType::Time:
        // A proxy needs its master; without one the axis would make itself a second master.
        if (mMasterTime)
            axis = new ZTimeMeasurement(NewID(), false, mMasterTime, bundle);
        break;
    case ZData::IndependentMeasurementType::DateTime:
        if (mMasterDateTime)
            axis = new ZTimeMeasurement(NewID(), true, mMasterDateTime, bundle);
        break;
    // An index axis takes neither master nor bundle, so it can be made even when mMasterIndex is
    // null.
    case ZData::IndependentMeasurementType::Index: {
        auto* index = new ZIndexMeasurement(NewID());
        index->SetVisible(false);
        index->SetMaster(false);
        axis = index;
        break;
    }
    case ZData::IndependentMeasurementType::Wavelength:
        if (mMasterWavelength) {
            auto* wavelength = new ZWavelengthMeasurement(NewID(), mMasterWavelength, bundle);
            wavelength->SetVisible(false);
            axis = wavelength;
        }
        break;
    default:
        break;
    }
    if (!axis)
        return nullptr;
    // Release searches this list, so an axis must be in it to be retired later.
    mDataSources.append(axis);
    return axis->GetDataSourceInterface();
}

void ZDataRepository::ReleaseIndependentMeasurementType(ZData::IIndependentMeasurement* measurement)
{
    ZDataSource* source = GetActualDataSource(measurement);
    // An unknown or already released measurement gives -1 and is ignored, so a source enters the
    // released list once.
    const int index = source ? mDataSources.indexOf(source) : -1;
    if (index < 0)
        return;
    mDataSources.removeAt(index);
    mReleasedIndependentMeasurements.append(source);
    mGarbageCollectionTimer.Start();
}

ZDataToken ZDataRepository::GetIndependentMeasurementTypeDataToken(ZData::IndependentMeasurementType::Enum type) const
{
    const ZDataSource* master = nullptr;
    switch (type) {
    case ZData::IndependentMeasurementType::Time:
        master = mMasterTime;
        break;
    case ZData::IndependentMeasurementType::DateTime:
        master = mMasterDateTime;
        break;
    case ZData::IndependentMeasurementType::Index:
        master = mMasterIndex;
        break;
    case ZData::IndependentMeasurementType::Wavelength:
        master = mMasterWavelength;
        break;
    default:
        break;
    }
    if (master)
        return master->GetDataToken();
    // With no master for the type, callers receive a token with null IDs, so they must test the
    // token itself.
    return ZDataToken(ZData::NullDataSourceID, ZData::NullSetID, ZData::DataSourceType::Undefined,
                      ZData::UnitType::None);
}

// ---- measurement references ----

// Used by the tests; nothing in the core calls it.
void ZDataRepository::AddMeasurementReference(const ZDataToken& token)
{
    // An ID that matches no source is silently ignored.
    if (ZDataSource* source = FindDataSource(token.GetDataSourceID()))
        source->AddMeasurementReference();
}

// Used by the tests; nothing in the core calls it.
void ZDataRepository::RemoveMeasurementReference(const ZDataToken& token)
{
    if (ZDataSource* source = FindDataSource(token.GetDataSourceID()))
        source->RemoveMeasurementReference();
}

void ZDataRepository::SetAutoReferenceSensorMeasurements(bool on)
{
    // This guard keeps additions and removals paired. Without it, switching on twice would add two
    // references per sensor source, and switching off once would take back only one.
    if (on == mAutoReferenceSensorMeasurements)
        return;
    mAutoReferenceSensorMeasurements = on;
    for (ZDataSource* source : mDataSources) {
        if (source->IsDeleted() || source->GetDataSourceType() != ZData::DataSourceType::SensorMeasurement)
            continue;
        if (on)
            source->AddMeasurementReference();
        else
            source->RemoveMeasurementReference();
    }
}
