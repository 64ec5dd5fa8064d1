/*
 * Serves data reads for a bundle built around one input, adjusts an offset adapter on an input's
 * chain, relays nearest-point results and hands back time measurements that the input no longer
 * uses. Reads go through mInput, a cached pointer to input 0; while it is null they report
 * NoDataConnection, or a size of zero. Connecting a source can invalidate that cache, so it is
 * refreshed right after the base class has done the connecting. Search results travel from a
 * helper object, created on first request, through a private handler to this bundle's own event.
 */
#include "Bundles/ZDataBundle1D.h"

#include "Adapters/ZAdapterOffset.h"
#include "Bundles/ZNearestDataPoint.h"
#include "Events/ZDelegate.h"
#include "Repository/ZDataRepository.h"
#include "Sources/IDataSource.h"
#include "Sources/IIndependentMeasurement.h"
#include "Sources/ZDataSourceEventArgs.h"
#include "Sources/ZTimeMeasurement.h"

namespace {

using FoundDelegate = ZTwoArgDelegate<ZDataBundle1D, ZDataBundle1D, ZData::IDataBundle&,
                                      ZData::ZFindNearestPointEventArgs&>;

bool IsTimeMeasurement(const ZData::IDataSource* source)
{
    return source && source->GetDataSourceType() == ZData::DataSourceType::TimeMeasurement;
}

} // namespace

ZDataBundle1D::ZDataBundle1D(ZData::IDataBundleOwner* owner) : ZDataBundleKind(owner)
{
    // The base class owns the input list, so an empty input is added there first and only then
    // cached; the cache is set only if the list holds exactly one entry.
    ZDataBundle::AddDataInput(ZDataToken::EMPTY_TOKEN);
    if (ZDataBundle::GetNumberOfInputs() == 1)
        mInput = ZDataBundle::GetInput(0);
    if (mInput) {
        mInput->SetInputForStats(nullptr);
        // The cast selects the IDataBundle1D base explicitly, so the input receives that
        // interface's pointer.
        mInput->SetBundleForStats(static_cast<ZData::IDataBundle1D*>(this));
    }
}

ZDataBundle1D::~ZDataBundle1D()
{
    BeginDestruction();
    if (mNearestDataPoint) {
        // Unsubscribing comes before the stop and the delete, so a result raised while the search
        // winds down cannot call into a half-destroyed bundle.
        mNearestDataPoint->NearestDataPointFound.Unsubscribe(
            FoundDelegate(this, &ZDataBundle1D::OnFindNearestPointComplete));
        mNearestDataPoint->StopFindNearestDatapoint();
        delete mNearestDataPoint;
        mNearestDataPoint = nullptr;
    }
    _RemoveAllDataInputs();
    // The inputs have just been removed, so the cached pointer must not outlive them.
    mInput = nullptr;
}

// ---- the one input ----

unsigned int ZDataBundle1D::GetDataSize() const { return mInput ? mInput->GetDataSize() : 0; }

// count is both request and result: on entry the number of points wanted, then cut to what exists
// from start onwards. An empty input gives InvalidIndex even for start 0.
ZData::DataError::Enum ZDataBundle1D::GetDataPointRangeAtIndex(unsigned int start, unsigned int& count,
                                                               QVector<ZDataValue>& values) const
{
    if (!mInput)
        return ZData::DataError::NoDataConnection;
    const unsigned int n = mInput->GetDataSize();
    if (start >= n)
        return ZData::DataError::InvalidIndex;
    // With n = 10, start = 7 and count = 5, count becomes 3. Comparing with n - start, which
    // cannot wrap because start < n here, avoids the unsigned overflow that start + count could
    // hit.
    if (count > n - start)
        count = n - start;
    return ZDataBundle::GetDataRangeAtIndexFromInput(0, start, count, values);
}

ZData::DataError::Enum ZDataBundle1D::ReadDataPointBlocks(unsigned int start, unsigned int& count,
                                                          ZDataBlockSink& sink) const
{
    if (!mInput)
        return ZData::DataError::NoDataConnection;
    const unsigned int n = mInput->GetDataSize();
    if (start >= n)
        return ZData::DataError::InvalidIndex;
    // The caller sees the shortened count, as in GetDataPointRangeAtIndex.
    if (count > n - start)
        count = n - start;
    return ZDataBundle::ReadDataBlocksFromInput(0, start, count, sink);
}

ZData::DataError::Enum ZDataBundle1D::GetCurrentDataValue(ZDataValue& value) const
{
    return mInput ? mInput->GetCurrentDataValue(value) : ZData::DataError::NoDataConnection;
}

ZData::DataError::Enum ZDataBundle1D::GetCurrentDataValue(ZStringValue& value) const
{
    return mInput ? mInput->GetCurrentDataValue(value) : ZData::DataError::NoDataConnection;
}

ZData::DataError::Enum ZDataBundle1D::GetCurrentDataValue(ZDataValue& value, ZStringValue& text) const
{
    return mInput ? mInput->GetCurrentDataValueAndText(value, text) : ZData::DataError::NoDataConnection;
}

ZData::DataError::Enum ZDataBundle1D::GetDataAtIndex(unsigned int index, ZDataValue& value) const
{
    return mInput ? mInput->GetDataAtIndex(index, value) : ZData::DataError::NoDataConnection;
}

ZData::DataError::Enum ZDataBundle1D::GetDataAtIndex(unsigned int index, ZStringValue& value) const
{
    return mInput ? mInput->GetDataAtIndex(index, value) : ZData::DataError::NoDataConnection;
}

void ZDataBundle1D::ConfigureAdapterOffset(unsigned int inputIndex, double offset)
{
    ZDataInput* input = GetInput(inputIndex);
    if (!input || !input->GetDataSource())
        return;
    // An offset adapter already found on the input is reused, so repeated calls change its value
    // instead of stacking offsets.
    auto* adapter = dynamic_cast<ZAdapterOffset*>(input->FindDataAdapter(ZData::DataAdapterType::Offset, true));
    if (!adapter) {
        adapter = new ZAdapterOffset();
        input->AddUpstreamAdapter(adapter);
    }
    // The guard lives until the function returns, so the offset changes while the chain's write
    // lock is held.
    const ZRecursiveWriteLocker guard = input->ChainChangeGuard();
    adapter->SetOffset(offset);
}

void ZDataBundle1D::StopFindNearestDataPoint() { GetNearestDataPointObject()->StopFindNearestDatapoint(); }

ZNearestDataPoint* ZDataBundle1D::GetNearestDataPointObject()
{
    if (!mNearestDataPoint) {
        mNearestDataPoint = new ZNearestDataPoint();
        mNearestDataPoint->NearestDataPointFound.Subscribe(
            FoundDelegate(this, &ZDataBundle1D::OnFindNearestPointComplete));
    }
    return mNearestDataPoint;
}

void ZDataBundle1D::OnFindNearestPointComplete(ZData::IDataBundle&, ZData::ZFindNearestPointEventArgs& args)
{
    if (NearestDataPoint1DFoundEvent.HasDelegates())
        NearestDataPoint1DFoundEvent.Raise(*this, args);
}

// ---- connection ----

void ZDataBundle1D::ConnectInputToData(ZDataInput* input, ZData::IDataSource* source,
                                       const ExperimentUID& dataSetID, bool useGivenSet, bool raiseEvents,
                                       bool replaced, bool flag)
{
    // Only the bundle's own input is accepted; a null or foreign one is ignored without an error.
    if (!input || input != mInput)
        return;
    // The old time source has to be noted before the base call, which can replace what the input
    // points to.
    ZData::IDataSource* time = IsTimeMeasurement(input->GetDataSource()) ? input->GetDataSource() : nullptr;
    ZDataBundleKind::ConnectInputToData(input, source, dataSetID, useGivenSet, raiseEvents, replaced, flag);
    mInput = ZDataBundle::GetNumberOfInputs() == 1 ? ZDataBundle::GetInput(0) : nullptr;
    // Reconnecting to the same time source keeps it; it is released only when the input is gone or
    // now reads something else.
    if (time && (!mInput || mInput->GetDataSource() != time))
        ReleaseTimeProxy(time);
}

void ZDataBundle1D::ReleaseTimeProxy(ZData::IDataSource* proxy)
{
    ZData::IIndependentMeasurement* measurement = nullptr;
    // The held pointers are converted to IDataSource before comparing, so both sides refer to the
    // same base type. If none matches, the proxy itself is cast instead.
    for (ZData::IIndependentMeasurement* held : mIndependentMeasurements)
        if (static_cast<ZData::IDataSource*>(held) == proxy)
            measurement = held;
    if (!measurement)
        measurement = dynamic_cast<ZData::IIndependentMeasurement*>(proxy);
    if (!measurement)
        return;
    // Nothing of the bundle may point at it once the repository deletes it.
    ZData::ZDataSourceDeletedEventArgs args(proxy, false);
    OnIndependentMeasurementDeleted(*proxy, args);
    // The independent input may read the same proxy, so it is disconnected before the repository
    // gets the measurement back.
    if (mIndependentInput && mIndependentInput->GetDataSource() == proxy)
        mIndependentInput->ConnectToData(nullptr, ZData::NullSetID, false);
    if (ZDataRepository* repository = ZDataRepository::Instance())
        repository->ReleaseIndependentMeasurementType(measurement);
}

ZData::IDataSource* ZDataBundle1D::CreateIndependentMeasurement(ZData::IndependentMeasurementType::Enum type)
{
    ZData::IDataSource* made = ZDataBundleKind::CreateIndependentMeasurement(type);
    if (IsTimeMeasurement(made))
        if (auto* time = dynamic_cast<ZTimeMeasurement*>(ZDataRepository::GetActualDataSource(made)))
            time->CheckAddMasterTimeAssociation();
    return made;
}
