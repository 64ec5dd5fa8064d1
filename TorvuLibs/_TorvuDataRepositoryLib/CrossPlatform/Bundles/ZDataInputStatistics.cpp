/*
 * Runs an input's statistics through a ZDataStats object that is created on first need and owned
 * by the input. Setting inputs or a bundle creates it; stopping, restarting and recalculating act
 * only if it exists. When a calculation completes, OnStatsCalculationComplete adds the state of
 * the data to the results and passes them to the owner. GetStatistics and GetDataRange read what
 * is known so far without starting a calculation.
 */
#include "Bundles/ZDataInput.h"

#include "DataSets/IDataInfo.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Events/ZDelegate.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/IDataSource.h"
#include "Statistics/ZDataStats.h"
#include "Statistics/ZDataStatsEventArgs.h"

namespace {

using StatsDelegate = ZTwoArgDelegate<ZDataInput, ZDataInput, ZData::IDataRead&, ZData::ZDataStatsEventArgs&>;
using Stat = ZData::StatisticType;

// Sets the valid flag explicitly, since readers such as GetDataRange accept a statistic only when
// it is flagged valid.
ZPhysicalQuantity Valid(double value)
{
    ZPhysicalQuantity quantity(value, ZData::UnitType::Unitless);
    quantity.SetValidFlag(true);
    return quantity;
}

} // namespace

// The statistics object raises its completion on the reader it works on, this input.
ZDataStats* ZDataInput::EnsureStats()
{
    // An input used only for information gets no statistics, so callers must be ready for null.
    if (mInfoOnly)
        return nullptr;
    if (!mStats) {
        mStats = new ZDataStats();
        // Subscribed once, on creation, and paired with the Unsubscribe in DeleteStats, so that a
        // completion is not handled twice.
        StatsCalculationComplete.Subscribe(StatsDelegate(this, &ZDataInput::OnStatsCalculationComplete));
    }
    return mStats;
}

void ZDataInput::DeleteStats()
{
    if (!mStats)
        return;
    // Unsubscribed before the deletion, so a completion raised while the worker ends does not
    // reach this input.
    StatsCalculationComplete.Unsubscribe(StatsDelegate(this, &ZDataInput::OnStatsCalculationComplete));
    // Its worker stops and ends before the object goes.
    delete mStats;
    mStats = nullptr;
}

void ZDataInput::SetInputForStats(ZDataInput* independentInput)
{
    if (ZDataStats* stats = EnsureStats())
        stats->SetInputs(this, mBundleIndex, independentInput);
}

void ZDataInput::SetBundleForStats(ZData::IDataBundle* bundle)
{
    if (ZDataStats* stats = EnsureStats())
        stats->SetBundle(bundle);
}

// Creates the object if needed, so that the wish is already on record before a first calculation
// starts.
void ZDataInput::DoNotCalculateStats(bool doNot)
{
    if (ZDataStats* stats = EnsureStats())
        stats->DoNotCalculateStats(doNot);
}

// Does nothing before the statistics exist; the setting is not remembered for later.
void ZDataInput::SetUsePreviewDataForStats(bool use)
{
    if (mStats)
        mStats->SetUsePreviewDataForStats(use);
}

void ZDataInput::StopCalculatingStats()
{
    if (mStats)
        mStats->StopCalculatingStatistics();
}

void ZDataInput::KillStats()
{
    if (mStats)
        mStats->DeleteStatisticsThread();
}

void ZDataInput::RestartStats()
{
    if (mStats)
        mStats->CalculateStatistics(1, mDataSource ? mDataSource->GetLongName() : QString());
}

void ZDataInput::RecalculateStats()
{
    if (mStats)
        mStats->CalculateStatistics(1, QString());
}

// The caller must have checked mDataInfo. With untilAligned, data also counts as changing while an
// owner has not finished its alignment; an input without an owner has none to wait for.
void ZDataInput::FillDataState(ZStatisticsInfo& info, bool untilAligned) const
{
    info.mChanging = mDataInfo->IsDataSetUpdating() || (untilAligned && mOwner && !mOwner->IsAlignmentComplete());
    info.mCollecting = mDataInfo->IsCollectingData();
    info.mDataSetID = mDataInfo->GetSetID();
}

void ZDataInput::OnStatsCalculationComplete(ZData::IDataRead&, ZData::ZDataStatsEventArgs& args)
{
    if (!mStats)
        return;
    if (IsConnectedToData() && mDataInfo)
        FillDataState(args.mInfo, true);
    // Tells the owner's listeners which input of the bundle the results belong to.
    args.mInfo.mInputValue = qint32(mBundleIndex);
    mStats->ReportStatistics(args.mInfo);
    // Data that may still change never has complete statistics.
    if (args.mInfo.mChanging || args.mInfo.mCollecting)
        args.mInfo.mComplete = false;
    else if (args.mInfo.mComplete && !args.mInfo.mSelectionsInUse)
        mStats->StopCalculatingStatistics();
    if (mOwner)
        mOwner->NotifyStatisticsChanged(*this, args);
}

// Has three outcomes: without statistics it starts a calculation and returns, during a calculation
// it returns silently because the completion will report, and with finished statistics it notifies
// the owner at once.
void ZDataInput::RequestStatisticsEvent()
{
    if (!mStats) {
        // The calculation's completion is reported when it comes.
        SetInputForStats(nullptr);
        RestartStats();
        return;
    }
    if (!mStats->IsComplete())
        return;
    ZData::ZDataStatsEventArgs args;
    mStats->ReportStatistics(args.mInfo);
    args.mInfo.mInputValue = qint32(mBundleIndex);
    if (IsConnectedToData() && mDataInfo)
        FillDataState(args.mInfo, false);
    if (mOwner)
        mOwner->NotifyStatisticsChanged(*this, args);
}

ZStatisticsInfo ZDataInput::GetStatistics() const
{
    ZStatisticsInfo info;
    const ZData::DataSourceType::Enum type =
        mDataSource ? mDataSource->GetDataSourceType() : ZData::DataSourceType::Undefined;
    // The index axis is its own data set, so it is looked at first: its statistics are known without counting.
    if (type == ZData::DataSourceType::IndexMeasurement && !mInfoOnly) {
        ZData::IDataRead* data = mDataMeasurement ? mDataMeasurement->GetData(ZData::IndexSetID) : nullptr;
        const double n = data ? double(data->GetDataSize()) : 0.0;
        info.mComplete = true;
        info.mProgress = 100;
        info.mDataSetID = ZData::IndexSetID;
        // The list is filled only if it is long enough to be indexed by these statistics.
        if (info.mStatistics.size() > Stat::ScannedCount) {
            info.mStatistics[Stat::Min] = Valid(0.0);
            info.mStatistics[Stat::Max] = Valid(n - 1.0);
            // The index runs from 0 to n - 1, so 5 rows give min 0, max 4 and mean 2.
            info.mStatistics[Stat::Mean] = Valid((n - 1.0) * 0.5);
            info.mStatistics[Stat::StdDev] = Valid(0.0);
            info.mStatistics[Stat::Count] = Valid(n);
            info.mStatistics[Stat::Mode] = Valid(0.0);
            info.mStatistics[Stat::Area] = Valid(0.0);
        }
    } else if (IsConnectedToData() && mDataInfo) {
        if (mStats)
            mStats->ReportStatistics(info);
        FillDataState(info, true);
    } else if (mDataSource && ZData::DataSourceType::IsConstant(type)) {
        if (mStats)
            mStats->ReportStatistics(info);
        // A constant has no data set that could be updating or collecting, so the state is set
        // directly instead of through FillDataState.
        info.mChanging = false;
        info.mCollecting = false;
        info.mDataSetID = ZData::NullSetID;
    }
    info.mInputValue = qint32(mBundleIndex);
    return info;
}

// Succeeds only if both limits are flagged valid. Otherwise both outputs are reset and empty is
// set, so callers never see limits left from an earlier call.
ZData::DataError::Enum ZDataInput::GetDataRange(ZDataValue& min, ZDataValue& max, bool& empty)
{
    if (mStats) {
        const ZStatisticsInfo info = GetStatistics();
        if (info.mStatistics.size() > Stat::Max && info.mStatistics[Stat::Max].IsValid()
            && info.mStatistics[Stat::Min].IsValid()) {
            min = info.mStatistics[Stat::Min];
            max = info.mStatistics[Stat::Max];
            empty = false;
            return ZData::DataError::NoError;
        }
    }
    min = ZDataValue();
    max = ZDataValue();
    empty = true;
    return ZData::DataError::ValueNotFound;
}
