/*
 * Keeps the statistics of one bundle input up to date by handing the calculation to a worker with
 * its own thread. SetInputs and SetBundle subscribe the handlers, and changes of data, selections,
 * units or adapter lead to CalculateStatistics: kinds 0 and 1 start over from a blank list, kind 3
 * goes on with an existing worker. Results come back through OnStatsComplete to DoStatsComplete,
 * which stores them and raises StatsCalculationComplete on the dependent input. mLastComplete
 * holds an earlier finished list, which ReportStatistics can show while a new pass is pending. The
 * end of a frame bypasses the worker and finds minimum and maximum on the spot.
 */
#include "Statistics/ZDataStats.h"

#include "Bundles/IDataBundle.h"
#include "Callbacks/ZCallbackWithOutput1.h"
#include "DataSets/IDataInfo.h"
#include "DataSets/IDataRead.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Enumerations/ZDataNotifications.h"
#include "Events/ZDelegate.h"
#include "Repository/ZDataRepository.h"
#include "Selections/ZSelectionEventArgs.h"
#include "Statistics/ZDataStatsCalculation.h"
#include "Threads/ZThreadCompletionCallback.h"
#include "Xml/DomUtils.h"

#include <QDomElement>
#include "Threads/ZMutex.h"
#include <QVector>

#include <cmath>
#include <limits>

namespace {

using Stat = ZData::StatisticType;
using Action = ZData::DataValueChangeAction;

constexpr double kMax = std::numeric_limits<double>::max();
// In spite of the name, this is the largest state IsUsable still accepts: 0x0FFFFFFF passes,
// 0x10000000 does not.
constexpr unsigned int kUnusable = 0x0FFFFFFFu;

// Validity and value attribute of the saved entries 0 to 6, in list order.
const char* const kValidKeys[] = {"StatMinValid",   "StatMaxValid",  "StatMeanValid", "StatStdDevValid",
                                  "StatCountValid", "StatModeValid", "StatAreaValid"};
// Runs parallel to kValidKeys: one index picks both attribute names and the entry in mStatistics,
// so the three orders must stay equal.
const char* const kValueKeys[] = {"StatMin", "StatMax", "StatMean", "StatStdDev", "StatCount", "StatMode", "StatArea"};
// Must not exceed the length of the two key tables, because Save and Open index them up to this
// bound.
constexpr int kSavedEntries = 7;

using ReadChanged = ZTwoArgDelegate<ZDataStats, ZDataStats, ZData::IDataRead&, ZData::ZDataChangedEventArgs&>;
using ReadFrame = ZOneArgDelegate<ZDataStats, ZDataStats, ZData::IDataRead&>;
template <typename Args>
using BundleDelegate = ZTwoArgDelegate<ZDataStats, ZDataStats, ZData::IDataBundle&, Args&>;
using CompletionCallback = ZThreadCompletionCallback<ZDataStatsCompleteArgs>;
using CompletionTarget = ZCallbackWithOutput1<ZDataStats, ZDataStats, ZDataStatsCompleteArgs>;

// A default-made ZStatisticsInfo supplies the blank list. It must hold at least kSavedEntries
// entries, since Open assigns that many by index without checking the size.
QList<ZPhysicalQuantity> FreshList() { return ZStatisticsInfo().mStatistics; }

// Real, not NaN and without a state bit from 0x10000000 up.
bool IsUsable(const ZDataValue& v)
{
    return v.IsReal() && v.GetState() <= kUnusable && !std::isnan(v.GetNumber());
}

} // namespace

// BuildStats finds an empty list here and only fills in the blank one; copying it gives
// ReportStatistics something to show before the first pass has finished.
ZDataStats::ZDataStats() : mSelectionID(ExperimentUID()), mStopMutex(new ZMutex)
{
    BuildStats();
    mLastComplete = mStatistics;
}

ZDataStats::~ZDataStats()
{
    // The event host drops every subscription of this object when it goes.
    DeleteWorker();
    // Freed after the worker, whose thread has ended by then.
    delete mStopMutex;
    mStopMutex = nullptr;
}

void ZDataStats::DeleteWorker()
{
    if (!mWorker)
        return;
    // Detached before the delete, because the thread may still finish a pass while the destructor
    // waits for it.
    mWorker->SetCompletionCallback(nullptr);
    // The worker's destructor waits for its thread.
    delete mWorker;
    mWorker = nullptr;
}

// ---- wiring ----

void ZDataStats::SetInputs(ZData::IDataRead* dependent, unsigned int inputIndex, ZData::IDataRead* paired)
{
    // The pointers are borrowed and never deleted here. A null dependent is stored as well and
    // means there is nothing to listen to; the paired input is only passed on to the worker and
    // gets no subscriptions.
    mDependent = dependent;
    mInputIndex = inputIndex;
    mPaired = paired;
    if (!dependent)
        return;
    dependent->DataValuesChanged.Subscribe(ReadChanged(this, &ZDataStats::OnDataValuesHaveChanged));
    dependent->FrameBegin.Subscribe(ReadFrame(this, &ZDataStats::OnBeginFrame));
    dependent->FrameEnd.Subscribe(ReadFrame(this, &ZDataStats::OnEndFrame));
}

void ZDataStats::SetBundle(ZData::IDataBundle* bundle)
{
    mBundle = bundle;
    if (!bundle)
        return;
    using namespace ZData;
    bundle->DataBundleDeletedEvent.Subscribe(
        BundleDelegate<ZDataBundleDeletedEventArgs>(this, &ZDataStats::OnBundleDeleted));
    bundle->SelectionActivatedEvent.Subscribe(
        BundleDelegate<ZSelectionEventArgs>(this, &ZDataStats::OnSelectionActivated));
    bundle->SelectionDeactivatedEvent.Subscribe(
        BundleDelegate<ZSelectionEventArgs>(this, &ZDataStats::OnSelectionDeactivated));
    bundle->SelectionUpdatedEvent.Subscribe(
        BundleDelegate<ZSelectionUpdatedEventArgs>(this, &ZDataStats::OnSelectionUpdated));
    bundle->SelectionAddedEvent.Subscribe(BundleDelegate<ZSelectionEventArgs>(this, &ZDataStats::OnSelectionAdded));
    bundle->SelectionDeletedEvent.Subscribe(
        BundleDelegate<ZSelectionEventArgs>(this, &ZDataStats::OnSelectionDeleted));
    bundle->BundleDataChangedEvent.Subscribe(
        BundleDelegate<ZBundleDataChangedEventArgs>(this, &ZDataStats::OnBundleDataChanged));
    bundle->DefaultUnitChangedEvent.Subscribe(
        BundleDelegate<ZInputUnitChangedEventArgs>(this, &ZDataStats::OnInputDefaultUnitChanged));
    bundle->BaseUnitChangedEvent.Subscribe(
        BundleDelegate<ZInputUnitChangedEventArgs>(this, &ZDataStats::OnInputBaseUnitChanged));
    bundle->InputAdapterChangedEvent.Subscribe(
        BundleDelegate<ZInputAdapterChangedEventArgs>(this, &ZDataStats::OnInputAdapterChanged));
    bundle->InputDataSetDeletedEvent.Subscribe(
        BundleDelegate<ZInputDataSetDeletedEventArgs>(this, &ZDataStats::OnInputDataSetDeleted));
}

void ZDataStats::SetUsePreviewDataForStats(bool use)
{
    // Kept in the member too, so that a worker made later by StartStatisticsThread gets the same
    // setting.
    mUsePreviewData = use;
    if (mWorker)
        mWorker->SetUsePreviewData(use);
}

// ---- calculation control ----

void ZDataStats::StartStatisticsThread(const QString& name)
{
    // Makes the worker once and reuses it afterwards. Its thread is not started here, that is left
    // to CalculateStatistics, and with mDisabled set mWorker stays null, so callers must check it.
    if (!mWorker && !mDisabled) {
        mName = name;
        mWorker = new ZDataStatsCalculation(name);
        mWorker->SetCompletionCallback(new CompletionCallback(new CompletionTarget(this, &ZDataStats::OnStatsComplete),
                                                              false));
        mWorker->BuildStats(mStatistics);
        mWorker->SetUsePreviewData(mUsePreviewData);
    }
    // A new request takes back an earlier StopCalculatingStatistics.
    mStopRequested = false;
}

// Kinds 0 and 1 ask for a full pass and make the worker if needed; kind 3 needs a worker that is
// already there; other kinds do nothing.
void ZDataStats::CalculateStatistics(int kind, QString name)
{
    if (kind == 0 || kind == 1) {
        // An input with neither data info nor values has nothing to calculate, so no worker is
        // made for it.
        if (mDependent && !mDependent->GetDataInfo() && mDependent->GetDataSize() == 0)
            return;
        StartStatisticsThread(name);
        if (!mWorker)
            return;
        // Handed over again for each full pass, because inputs, bundle and selection may have
        // changed since the last one.
        mWorker->SetInputs(mDependent, mInputIndex, mPaired);
        mWorker->SetCalculationBundle(mBundle);
        mWorker->SetSelectionID(mSelectionID);
        ZData::IDataInfo* info = mDependent ? mDependent->GetDataInfo() : nullptr;
        // OnDataValuesHaveChanged reads this flag to pass on each append of user-entered data.
        mUserEnteredData = info && info->GetDataGroup() == ZData::DataParameter::DataGroup::UserEnteredData;
        // Clears the stop flag that StopCalculatingStatistics may have left on the worker.
        mWorker->SetStopRecordingStats(false);
        mWorker->SetQuit(false);
        // Made ready before the pass starts: without a queue on this thread
        // the pass's result comes back on the worker, and may come at once.
        BuildStats();
        mAppendArmed = true;
        mRecalculationPending = true;
        // A thread that still runs is not started again; it just gets the new action.
        if (!mWorker->isRunning())
            mWorker->start(QThread::InheritPriority);
        mWorker->StatsThreadAction(kind);
    } else if (kind == 3) {
        // An append cannot begin the statistics: without an earlier full request it is dropped.
        if (!mWorker)
            return;
        mWorker->SetStopRecordingStats(false);
        mWorker->StatsThreadAction(3);
    }
}

void ZDataStats::StopCalculatingStatistics()
{
    // Noted even when there is no worker to stop, since DoStatsComplete reads it when a result
    // comes in.
    mStopRequested = true;
    if (!mDependent || !mWorker || mWorker->IsQuitting())
        return;
    ZMutexLocker locker(mStopMutex);
    mWorker->SetStopRecordingStats(true);
    // With nothing pending, ReportStatistics goes back to the current list instead of the last
    // complete one.
    mRecalculationPending = false;
}

// Stops the worker and keeps it, for the statistics' owners; nothing calls it today.
void ZDataStats::StopStatisticsThread()
{
    // The worker object stays, so the next full request finds its thread not running and starts it
    // again.
    if (mWorker && mWorker->isRunning())
        mWorker->StopThread();
}

void ZDataStats::DeleteStatisticsThread()
{
    // Does not set mDisabled: a later full request makes a new worker, unlike after
    // DoNotCalculateStats(true).
    if (!mWorker)
        return;
    if (mWorker->isRunning())
        mWorker->StopThread();
    DeleteWorker();
}

void ZDataStats::DoNotCalculateStats(bool doNot)
{
    if (!doNot) {
        // Allowing statistics again starts no pass; the worker comes back with the next request of
        // kind 0 or 1.
        mDisabled = false;
        return;
    }
    mDisabled = true;
    DeleteWorker();
}

void ZDataStats::SetStatistic(ZData::StatisticType::Enum type, ZPhysicalQuantity value)
{
    // The type is used as a list index, so one below zero or past the end is ignored.
    if (type < 0 || type >= mStatistics.size())
        return;
    // The caller's own flag is overridden: a value set by hand counts as valid, and no event is
    // raised for it.
    value.SetValidFlag(true);
    mStatistics[type] = value;
}

void ZDataStats::BuildStats()
{
    // Only a list with a valid scanned count is saved as the last complete one, so a pass broken
    // off before that does not replace good figures. This has to come before the list is blanked.
    if (!mStatistics.isEmpty() && mStatistics.size() > Stat::ScannedCount
        && mStatistics[Stat::ScannedCount].GetValidFlag())
        mLastComplete = mStatistics;
    mStatistics = FreshList();
    mComplete = false;
    mPercent = 0;
}

// ---- results ----

void ZDataStats::OnStatsComplete(ZDataStatsCompleteArgs args)
{
    // A result of a pass that a later full request started over may still be
    // on its way: taken, it would show old values as the complete answer.
    if (mWorker && args.mRequest != mWorker->GetRequestCount())
        return;
    // A result whose request number matches the worker's count is the answer to the latest
    // request.
    DoStatsComplete(args.mStatistics, args.mComplete, args.mPercent);
}

void ZDataStats::DoStatsComplete(const QList<ZPhysicalQuantity>& statistics, bool complete, int percent)
{
    // The argument may be mStatistics itself, as OnEndFrame passes it; assigning a QList to itself
    // leaves it unchanged. The result is stored before the events, so a handler that calls
    // ReportStatistics sees the new figures.
    mStatistics = statistics;
    mComplete = complete;
    mPercent = percent;
    ZStatisticsInfo info;
    info.mComplete = complete;
    info.mProgress = percent;
    info.mStatistics = statistics;
    ZData::ZDataStatsEventArgs args(info);
    if (!mDependent)
        return;
    const unsigned int selections = NumberOfSelections();
    if (selections != 0)
        args.mInfo.mSelectionsInUse = true;
    const bool minMaxValid = mStatistics.size() > Stat::Max && mStatistics[Stat::Min].IsValid()
        && mStatistics[Stat::Max].IsValid();
    // Without selections, a result lacking a valid minimum or maximum is not announced here.
    if (selections != 0 || minMaxValid)
        mDependent->StatsCalculationComplete.Raise(*mDependent, args);
    // Set when the last value was deleted, so that the blank result reaches the listeners even
    // though its minimum and maximum are not valid. The flag is cleared before raising, so a
    // nested call does not announce it again.
    if (mRaisePending) {
        mRaisePending = false;
        // The handlers above may have detached this object from its input.
        if (mDependent)
            mDependent->StatsCalculationComplete.Raise(*mDependent, args);
    }
    if (!mDependent)
        return;
    const unsigned int size = mDependent->GetDataSize();
    // After a stop request, a count equal to the data size means nothing is left to do: 500
    // counted of 500 clears the pending flag, 480 of 500 leaves it set.
    if (mStopRequested && mStatistics.size() > Stat::Count && mStatistics[Stat::Count].GetValidFlag()
        && mStatistics[Stat::Count].GetNumber() == double(size))
        mRecalculationPending = false;
}

void ZDataStats::ReportStatistics(ZStatisticsInfo& info)
{
    ZData::IDataInfo* dataInfo = mDependent ? mDependent->GetDataInfo() : nullptr;
    const bool active = dataInfo && (dataInfo->IsCollectingData() || dataInfo->IsDataSetUpdating());
    // While data is being collected or updated and the new pass has no valid scanned count yet,
    // the previous list is reported as finished, so the shown figures do not go blank at each
    // restart.
    if (mRecalculationPending && active && !mStatistics.isEmpty() && mStatistics.size() > Stat::ScannedCount
        && !mStatistics[Stat::ScannedCount].GetValidFlag()) {
        info.mStatistics = mLastComplete;
        info.mComplete = true;
        info.mProgress = 100;
        return;
    }
    info.mStatistics = mStatistics;
    info.mComplete = mComplete;
    info.mProgress = mPercent;
}

void ZDataStats::CalculateStatsInline(QList<ZPhysicalQuantity>& out)
{
    // Renews only minimum and maximum; the other entries go out as they stood before.
    CalculateMinAndMaxInline();
    out = mStatistics;
}

void ZDataStats::CalculateMinAndMaxInline()
{
    // The start values lie at the far ends, so the first usable number replaces both. For 3, NaN
    // and 7 the loop gives minimum 3 and maximum 7.
    double minimum = kMax;
    double maximum = -kMax;
    bool seen = false;
    if (mDependent) {
        QVector<ZDataValue> values;
        unsigned int count = mDependent->GetDataSize();
        // An empty input or a failed read leaves seen false, and both entries are then marked not
        // valid.
        if (count != 0 && mDependent->GetDataRangeAtIndex(0, count, values) == ZData::DataError::NoError) {
            // Only usable numbers: NaN, empty, imaginary and flagged values would fake a range.
            for (const ZDataValue& v : values) {
                if (!IsUsable(v))
                    continue;
                seen = true;
                minimum = std::min(minimum, v.GetNumber());
                maximum = std::max(maximum, v.GetNumber());
            }
        }
    }
    // Both entries are assigned by index below, so a list too short for them is replaced by a
    // blank one first.
    if (mStatistics.size() <= Stat::Max)
        mStatistics = FreshList();
    ZPhysicalQuantity max(maximum, ZData::UnitType::Unitless);
    // Without a usable value the number is still the start value, and only the flag tells readers
    // to ignore it.
    max.SetValidFlag(seen);
    ZPhysicalQuantity min(minimum, ZData::UnitType::Unitless);
    min.SetValidFlag(seen);
    mStatistics[Stat::Max] = max;
    mStatistics[Stat::Min] = min;
}

ZNumberFormatter ZDataStats::GetDefaultNumberFormatterForCount()
{
    ZNumberFormatter formatter;
    formatter.SetNumericOutputFormatMode(1);
    // Counts are whole numbers and need no decimals.
    formatter.SetFixedPrecision(0);
    return formatter;
}

// ---- selection and repository queries ----

bool ZDataStats::CheckForProxyTimeMatch(const ZDataToken& token) const
{
    // Compares the data source alone, so a token of another data set of the time source matches
    // too. The selection handlers skip their pass on true; without a repository the answer is
    // false.
    const ZDataRepository* repository = ZDataRepository::Instance();
    return repository
        && repository->CompareTokens(token, repository->GetTimeDataToken(), ZData::MatchCriteria::SameDataSource);
}

bool ZDataStats::MatchesInput(const ZDataToken& token) const
{
    const ZDataRepository* repository = ZDataRepository::Instance();
    if (!repository || !mBundle)
        return false;
    // Source and data set must both agree. Without a repository or bundle the answer was already
    // false, and the handlers then ignore the selection.
    return repository->CompareTokens(
        token, mBundle->GetDataTokenForInput(mInputIndex),
        ZData::MatchCriteria::Enum(ZData::MatchCriteria::SameDataSource | ZData::MatchCriteria::SameDataSet));
}

bool ZDataStats::AnyInputHasSelections() const { return mBundle && mBundle->AnyInputHasSelections(); }

unsigned int ZDataStats::NumberOfSelections() const
{
    return mBundle ? mBundle->GetNumberOfSelections(mInputIndex) : 0;
}

// ---- handlers ----

void ZDataStats::OnDataValuesHaveChanged(ZData::IDataRead&, ZData::ZDataChangedEventArgs& args)
{
    switch (args.mAction) {
    case Action::Attribute_Preview:
        return;
    case Action::Appended:
        // A full request arms one append: of three appends after it, the first sends kind 3 from
        // here and the other two send nothing. User-entered data passes each time.
        if (mAppendArmed || mUserEnteredData) {
            CalculateStatistics(3, QString());
            mAppendArmed = false;
        }
        return;
    case Action::Deleted:
        if (!mDependent)
            return;
        // A deleted value may have been the minimum or maximum, so the remaining ones are gone
        // through again in full.
        if (mDependent->GetDataSize() != 0) {
            CalculateStatistics(1, QString());
            return;
        }
        // With no values left, the blank list is announced at once instead of waiting for the
        // worker. The pending flag comes first because DoStatsComplete reads it.
        mRaisePending = true;
        BuildStats();
        DoStatsComplete(mStatistics, true, 100);
        CalculateStatistics(1, QString());
        return;
    default:
        CalculateStatistics(1, QString());
        return;
    }
}

void ZDataStats::OnBeginFrame(ZData::IDataRead&) {}

void ZDataStats::OnEndFrame(ZData::IDataRead&)
{
    // Runs on the calling thread and reports the result as complete, without a request to the
    // worker.
    CalculateMinAndMaxInline();
    DoStatsComplete(mStatistics, true, 100);
}

void ZDataStats::OnBundleDeleted(ZData::IDataBundle&, ZData::ZDataBundleDeletedEventArgs&)
{
    // The worker goes before the pointers are cleared, because it was given the same bundle and
    // inputs.
    DeleteStatisticsThread();
    mBundle = nullptr;
    mDependent = nullptr;
    mPaired = nullptr;
}

void ZDataStats::OnSelectionActivated(ZData::IDataBundle&, ZData::ZSelectionEventArgs& args)
{
    if (!AnyInputHasSelections())
        return;
    // Stored before the match test, so the identifier also changes for a selection on another
    // input; OnSelectionUpdated stores it only after a match.
    mSelectionID = args.mNewSelection.GetID();
    const ZDataToken token = args.mNewSelection.GetDataToken();
    if (!MatchesInput(token) || CheckForProxyTimeMatch(token))
        return;
    CalculateStatistics(1, QString());
}

void ZDataStats::OnSelectionDeactivated(ZData::IDataBundle&, ZData::ZSelectionEventArgs& args)
{
    // There is no check for remaining selections here: when the last one goes, the figures made
    // with it still have to be replaced.
    mSelectionID = ZData::NullSelectionID;
    const ZDataToken token = args.mNewSelection.GetDataToken();
    if (!MatchesInput(token) || CheckForProxyTimeMatch(token))
        return;
    CalculateStatistics(1, QString());
}

void ZDataStats::OnSelectionUpdated(ZData::IDataBundle&, ZData::ZSelectionUpdatedEventArgs& args)
{
    if (!AnyInputHasSelections())
        return;
    const ZDataToken token = args.mNewSelection.GetDataToken();
    if (!MatchesInput(token))
        return;
    mSelectionID = args.mNewSelection.GetID();
    if (CheckForProxyTimeMatch(token))
        return;
    CalculateStatistics(1, QString());
}

void ZDataStats::OnSelectionAdded(ZData::IDataBundle&, ZData::ZSelectionEventArgs& args)
{
    if (!AnyInputHasSelections())
        return;
    // The input is not compared, so a selection added on another input also starts a pass, unless
    // it lies on the time source.
    mSelectionID = args.mNewSelection.GetID();
    if (CheckForProxyTimeMatch(args.mNewSelection.GetDataToken()))
        return;
    CalculateStatistics(1, QString());
}

void ZDataStats::OnSelectionDeleted(ZData::IDataBundle&, ZData::ZSelectionEventArgs& args)
{
    mSelectionID = ZData::NullSelectionID;
    if (CheckForProxyTimeMatch(args.mNewSelection.GetDataToken()))
        return;
    CalculateStatistics(1, QString());
}

void ZDataStats::OnBundleDataChanged(ZData::IDataBundle&, ZData::ZBundleDataChangedEventArgs& args)
{
    using Bundle = ZData::BundleDataChangeAction;
    // With selections in use, any change of the bundle's data leads to a full pass, and the
    // shortcuts for appends below do not apply.
    if (AnyInputHasSelections()) {
        CalculateStatistics(1, QString());
        return;
    }
    const auto value = args.mValueAction;
    const auto source = args.mSourceAction;
    // These actions alter values that may already be counted, so going on from the old figures
    // would not do.
    if (value == Action::Deleted || value == Action::Attribute_Exclusion || value == Action::Modified
        || value == Action::Inserted || source == Action::Modified || source == Action::Inserted
        || source == Action::Deleted) {
        CalculateStatistics(1, QString());
        return;
    }
    if (value != Action::Appended)
        return;
    // An append from index 0 means the data began anew, so there is nothing to continue from.
    if (args.mBundleAction == Bundle::InputChangedDataConnection || args.mFirstIndex == 0) {
        CalculateStatistics(1, QString());
        return;
    }
    if (mStatistics.isEmpty()) {
        // Relies on the order of the enumeration: actions from UnitChanged upwards ask for a pass
        // even when there is no list yet.
        if (args.mBundleAction >= Bundle::UnitChanged)
            CalculateStatistics(1, QString());
        return;
    }
    const double counted = mStatistics.size() > Stat::Count ? mStatistics[Stat::Count].GetValue() : 0.0;
    // Tells new values from counted ones: with 100 counted, an append ending at index 100 goes on
    // with kind 3, one ending at 99 does not.
    if (double(args.mLastIndex) >= counted) {
        CalculateStatistics(3, QString());
        return;
    }
    // The values are already counted and the bundle gives no further cause, so nothing is
    // calculated.
    if (args.mBundleAction == Bundle::Undefined || args.mBundleAction == Bundle::MeasurementDataChanged)
        return;
    CalculateStatistics(1, QString());
}

void ZDataStats::OnInputDefaultUnitChanged(ZData::IDataBundle&, ZData::ZInputUnitChangedEventArgs&)
{
    // The stored figures are not converted here; a full pass makes them again.
    CalculateStatistics(1, QString());
}

void ZDataStats::OnInputBaseUnitChanged(ZData::IDataBundle&, ZData::ZInputUnitChangedEventArgs&)
{
    CalculateStatistics(1, QString());
}

void ZDataStats::OnInputAdapterChanged(ZData::IDataBundle&, ZData::ZInputAdapterChangedEventArgs&)
{
    CalculateStatistics(1, QString());
}

void ZDataStats::OnInputDataSetDeleted(ZData::IDataBundle&, ZData::ZInputDataSetDeletedEventArgs&)
{
    // Only the thread is stopped. Worker, bundle and inputs stay, so a later full request can
    // start it again, unlike after OnBundleDeleted.
    if (mWorker && mWorker->isRunning())
        mWorker->StopThread();
}

// ---- persistence ----

void ZDataStats::Save(QDomElement& element)
{
    if (mStatistics.isEmpty())
        return;
    // Entries that are not valid are written too, with their flag false; a shorter list writes
    // just what it has.
    for (int i = 0; i < kSavedEntries && i < mStatistics.size(); ++i) {
        const ZPhysicalQuantity& q = mStatistics[i];
        DomUtils::WriteBool(element, QLatin1String(kValidKeys[i]), q.GetValidFlag());
        element.setAttribute(QLatin1String(kValueKeys[i]), q.GetValue());
    }
}

void ZDataStats::Open(QDomElement& element)
{
    mStatistics = FreshList();
    for (int i = 0; i < kSavedEntries; ++i) {
        bool valid = false;
        DomUtils::ReadBool(element, QLatin1String(kValidKeys[i]), valid);
        const double value = element.attribute(QLatin1String(kValueKeys[i])).toDouble();
        ZPhysicalQuantity q(value, ZData::UnitType::Unitless);
        q.SetValidFlag(valid);
        mStatistics[i] = q;
    }
    // Saved figures count as a finished result, so they can be reported without a pass.
    mComplete = true;
    mPercent = 100;
}
