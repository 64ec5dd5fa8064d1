/*
 * Pairs two fixed inputs, x and y, into points, and handles what depends on both at once: moving
 * data in time, finding the nearest point, connecting a missing axis and copying the data as a
 * snapshot. Most reads go through the base bundle by input index, after which the two results are
 * cut to the shorter side and merged into one code. Connecting a token or changing the frame mode
 * also rechecks the time shift of snapshot data. Both input pointers stay null if construction did
 * not yield exactly two inputs, so the methods test them before use.
 */
#include "Bundles/ZDataBundle2D.h"

#include "Adapters/ZAdapterOffset.h"
#include "Bundles/IDataBundleOwner.h"
#include "Bundles/ZNearestDataPoint.h"
#include "DataSets/IDataInfo.h"
#include "DataSets/ZDataSet.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Enumerations/ZDataParameter.h"
#include "Repository/ZDataRepository.h"
#include "Sources/ZDataMeasurement.h"

#include <algorithm>

using ZData::DataError;
using ZData::DataSourceType;
using Group = ZData::DataParameter::DataGroup;

namespace {

using FoundDelegate = ZTwoArgDelegate<ZDataBundle2D, ZDataBundle2D, ZData::IDataBundle&,
                                      ZData::ZFindNearestPointEventArgs&>;


// Answers Undefined for a null input as well as for one without a source, so callers can compare
// types without checking first.
DataSourceType::Enum SourceTypeOf(const ZDataInput* input)
{
    ZData::IDataSource* source = input ? input->GetDataSource() : nullptr;
    return source ? source->GetDataSourceType() : DataSourceType::Undefined;
}

bool IsTimeInput(const ZDataInput* input) { return SourceTypeOf(input) == DataSourceType::TimeMeasurement; }

ExperimentUID SourceIDOf(const ZDataInput* input)
{
    ZData::IDataSource* source = input ? input->GetDataSource() : nullptr;
    return source ? source->GetID() : ExperimentUID();
}

// The set comes from the input's data info; without an input or info the answer is NullSetID
// rather than an error.
ExperimentUID SetIDOf(ZDataInput* input)
{
    ZData::IDataInfo* info = input ? input->GetDataInfo() : nullptr;
    return info ? info->GetSetID() : ZData::NullSetID;
}

// Looks the source up by ID in the repository instead of casting the input's own source. The
// result is null when there is no repository or source, or when what is found is not a
// ZDataMeasurement, so every caller has to test it.
ZDataMeasurement* ActualMeasurementOf(const ZDataInput* input)
{
    ZDataRepository* repository = ZDataRepository::Instance();
    if (!repository || !input || !input->GetDataSource())
        return nullptr;
    return dynamic_cast<ZDataMeasurement*>(repository->GetActualDataMeasurement(SourceIDOf(input)));
}

// An empty conversion stands for no number.
double ConvertedOrNan(const ZDataValue& value) { return value.IsEmpty() ? ZDoubleHelper::Nan : value.GetNumber(); }

} // namespace

ZDataBundle2D::ZDataBundle2D(ZData::IDataBundleOwner* owner) : ZDataBundleKind<ZData::IDataBundle2D>(owner)
{
    ZDataBundle::SetAlignmentMode(ZData::ZAlignmentMode::Time_Interpolated);
    // The base version is named on purpose: this class's own AddDataInput refuses every call,
    // because the pair is fixed.
    ZDataBundle::AddDataInput(ZDataToken::EMPTY_TOKEN);
    ZDataBundle::AddDataInput(ZDataToken::EMPTY_TOKEN);
    if (ZDataBundle::GetNumberOfInputs() == 2) {
        mXInput = GetInput(0);
        mYInput = GetInput(1);
        // Each input gets the other as its partner for statistics, so both must exist before
        // either is wired.
        mXInput->SetInputForStats(mYInput);
        mYInput->SetInputForStats(mXInput);
        mXInput->SetBundleForStats(this);
        mYInput->SetBundleForStats(this);
        mXInput->SetUsePreviewDataForStats(true);
        mYInput->SetUsePreviewDataForStats(true);
    } else {
        // With any count other than two the bundle is left without inputs and both members stay
        // null. Later calls then report failure or return zero instead of working on half a pair.
        _RemoveAllDataInputs();
    }
    ZDataBundle::SetGenericTokenMode(3);
    SetPreviewEnabled(true);
    SetPreviewSize(25);
}

ZDataBundle2D::~ZDataBundle2D()
{
    mDeletedPredictionDataSets.clear();
    DeletePredictionRecords();
    // The search worker reads this bundle: it ends before anything is taken down.
    if (mNearestDataPoint) {
        // The delegate names the same object and method as the one subscribed in
        // GetNearestDataPointObject. It is removed before the search is stopped, so a result
        // raised while stopping no longer reaches a bundle that is going away.
        mNearestDataPoint->NearestDataPointFound.Unsubscribe(
            FoundDelegate(this, &ZDataBundle2D::OnFindNearestPointComplete));
        mNearestDataPoint->StopFindNearestDatapoint();
        delete mNearestDataPoint;
        mNearestDataPoint = nullptr;
    }
    BeginDestruction();
    _RemoveAllDataInputs();
    // The pointers were borrowed from the base's input list, so they are dropped once that list
    // has been emptied.
    mXInput = nullptr;
    mYInput = nullptr;
}

// The list holds raw pointers that this bundle owns; each record is taken off before it is
// deleted, so the list never keeps a dangling entry.
void ZDataBundle2D::DeletePredictionRecords()
{
    while (!mPredictionAppends.isEmpty())
        delete mPredictionAppends.takeLast();
}

// ---- connection, frames, offsets ----

ZData::DataError::Enum ZDataBundle2D::ConnectInputToData(Index input, const ZDataToken& token)
{
    const Code code = ZDataBundle::ConnectInputToData(input, token);
    // Runs after the base call because it inspects the sources and the data info of the inputs as
    // they are now connected.
    CheckBundleOffsetForSnapshotData();
    return code;
}

void ZDataBundle2D::SetFrameMode(ZData::FrameMode::Enum mode)
{
    ZDataBundle::SetFrameMode(mode);
    CheckBundleOffsetForSnapshotData();
}

// Acts only when x is time and y shows snapshot data whose set has a nonzero zero offset. The
// shift goes on the x input, not into the stored data: a zero offset of 2.5 gives x an adapter
// with -2.5.
void ZDataBundle2D::CheckBundleOffsetForSnapshotData()
{
    ZData::IDataBundleOwner* owner = GetOwner();
    if (!owner || !owner->GetBundleOwnerContext() || !mXInput || !mYInput)
        return;
    if (!IsTimeInput(mXInput) || !mYInput->IsConnectedToData())
        return;
    ZData::IDataInfo* info = mYInput->GetDataInfo();
    if (!info || !Group::IsSnapshotData(info->GetDataGroup()))
        return;
    ZDataMeasurement* measurement = ActualMeasurementOf(mYInput);
    ZDataSet* set = measurement ? measurement->GetDataSet(info->GetSetID()) : nullptr;
    if (!set)
        return;
    const double zero = set->GetZeroOffsetValue();
    if (zero == 0.0)
        return;
    // This runs on every connect and frame mode change. An adapter already in place ends it here,
    // so the shift is not applied twice.
    if (mXInput->FindDataAdapter(ZData::DataAdapterType::BundleOffset, true))
        return;
    mXInput->AddUpstreamAdapter(new ZAdapterOffset(ZData::DataAdapterType::BundleOffset, -zero));
}

// A time input has no data of its own to move, so the offset goes to the independent values of the
// other input's set. Any other input is left to the base. The final value handed to the repository
// is absolute, also when the caller gave a delta.
ZData::DataError::Enum ZDataBundle2D::OffsetTimeInput(Index input, double value, bool byDelta)
{
    if (!NamesInput(input))
        return DataError::InputIndexInvalid;
    ZDataInput* timeInput = GetInput(input);
    if (!IsTimeInput(timeInput))
        return byDelta ? ZDataBundle::OffsetInputDataByDelta(input, value) : ZDataBundle::OffsetInputData(input, value);
    ZDataInput* other = OtherInput(input);
    if (!other || !other->IsConnectedToData())
        return DataError::NoDataConnection;
    // The value arrives in the input's displayed unit and is converted before it is combined with
    // the stored offset. With a current offset of 2.0, a converted delta of 0.5 becomes 2.5. An
    // empty conversion becomes NaN, and adding to it keeps it NaN.
    double offset = ConvertedOrNan(timeInput->UnitConvertDataIn(ZDataValue(value)));
    if (byDelta) {
        ZData::IDataInfo* info = other->GetDataInfo();
        offset += info ? info->GetCurrentIndependentValueOffset() : 0.0;
    }
    ZDataRepository* repository = ZDataRepository::Instance();
    if (!repository)
        return DataError::NoDataConnection;
    return repository->OffsetIndependentData(SourceIDOf(other), SetIDOf(other), offset);
}

// Read by the tests; the core never asks.
bool ZDataBundle2D::CanOffsetInputData(Index input) const
{
    if (!NamesInput(input) || !IsTimeInput(GetInput(input)))
        return false;
    ZDataInput* other = OtherInput(input);
    ZData::IDataInfo* info = other ? other->GetDataInfo() : nullptr;
    if (!info || !info->CanOffsetIndependentValues())
        return false;
    // A quick calculation, smoothing or offset adapter on the other input rules out a shift in
    // time, even if its data info would allow one.
    return !other->FindDataAdapter(ZData::DataAdapterType::QuickCalc, true)
        && !other->FindDataAdapter(ZData::DataAdapterType::Smooth, true)
        && !other->FindDataAdapter(ZData::DataAdapterType::Offset, true);
}

// Read by the tests; the core never asks.
double ZDataBundle2D::GetCurrentOffsetValueForInput(Index input) const
{
    if (!NamesInput(input))
        return 0.0;
    ZDataInput* timeInput = GetInput(input);
    if (!IsTimeInput(timeInput))
        return ZDataBundle::GetCurrentOffsetValueForInput(input);
    ZDataInput* other = OtherInput(input);
    ZData::IDataInfo* info = other ? other->GetDataInfo() : nullptr;
    const double offset = info ? info->GetCurrentIndependentValueOffset() : 0.0;
    // The reverse of the conversion in OffsetTimeInput: the offset is stored on the other input's
    // data and shown in the unit of the time input.
    return ConvertedOrNan(timeInput->UnitConvertDataOut(ZDataValue(offset)));
}

// ---- points ----

unsigned int ZDataBundle2D::GetAlignedNonPreviewDataSize() const
{
    if (!mXInput || !mYInput)
        return 0;
    return std::min(mXInput->GetNonPreviewDataSize(), mYInput->GetNonPreviewDataSize());
}

// Both inputs are read even if x fails, so y may hold a value although the code reports an error.
ZData::DataError::Enum ZDataBundle2D::GetDataPoint(unsigned int row, ZDataValue& x, ZDataValue& y) const
{
    const Code cx = ZDataBundle::GetDataFromInput(0, row, x);
    const Code cy = ZDataBundle::GetDataFromInput(1, row, y);
    return PointCode(cx, cy);
}

ZData::DataError::Enum ZDataBundle2D::GetDataPoint(unsigned int row, ZStringValue& x, ZStringValue& y) const
{
    const Code cx = ZDataBundle::GetDataFromInput(0, row, x);
    const Code cy = ZDataBundle::GetDataFromInput(1, row, y);
    return PointCode(cx, cy);
}

// The vectors are emptied first, so a refused call leaves no old points behind; count is then left
// as the caller passed it. On return count is the number of complete points, and both vectors have
// that length.
ZData::DataError::Enum ZDataBundle2D::GetDataPointRangeAtIndex(unsigned int start, unsigned int& count,
                                                               QVector<ZDataValue>& xs, QVector<ZDataValue>& ys) const
{
    xs.clear();
    ys.clear();
    if (!mXInput || !mYInput)
        return DataError::InvalidIndex;
    const unsigned int n = std::min(mXInput->GetDataSize(), mYInput->GetDataSize());
    if (start >= n)
        return DataError::InvalidIndex;
    // Since start is below n, the subtraction cannot wrap. With 100 x values, 80 y values, start
    // 70 and count 20, n is 80 and count becomes 10.
    count = std::min(count, n - start);
    unsigned int xCount = count;
    unsigned int yCount = count;
    const Code cx = ZDataBundle::GetDataRangeAtIndexFromInput(0, start, xCount, xs);
    const Code cy = ZDataBundle::GetDataRangeAtIndexFromInput(1, start, yCount, ys);
    // A read may deliver fewer values than asked for. If x yields 10 and y yields 8, count becomes
    // 8 and the last two x values are cut, so that equal indexes still belong to the same point.
    count = std::min({xCount, yCount, unsigned(xs.size()), unsigned(ys.size())});
    if (unsigned(ys.size()) != count)
        ys.resize(int(count));
    if (unsigned(xs.size()) != count)
        xs.resize(int(count));
    return PointCode(cx, cy);
}

ZData::DataError::Enum ZDataBundle2D::ReadDataPointBlocks(unsigned int start, unsigned int& count,
                                                          ZDataBlockSink& xs, ZDataBlockSink& ys) const
{
    if (!mXInput || !mYInput)
        return DataError::InvalidIndex;
    const unsigned int n = std::min(mXInput->GetDataSize(), mYInput->GetDataSize());
    if (start >= n)
        return DataError::InvalidIndex;
    count = std::min(count, n - start);
    unsigned int xCount = count;
    unsigned int yCount = count;
    const Code cx = ZDataBundle::ReadDataBlocksFromInput(0, start, xCount, xs);
    const Code cy = ZDataBundle::ReadDataBlocksFromInput(1, start, yCount, ys);
    // Unlike the vector version, this cannot shorten what a sink has already received. One sink
    // may hold more than count values, and only the first count of each form points.
    count = std::min({count, xCount, yCount});
    return PointCode(cx, cy);
}

// Used by the tests; nothing in the core calls it.
ZData::DataError::Enum ZDataBundle2D::EvaluateAt(const ZDataValue& x, ZDataValue& y) const
{
    if (!mYInput)
        return DataError::NoDataConnection;
    return mYInput->EvaluateAt(x, y);
}

ZData::DataError::Enum ZDataBundle2D::GetCurrentDataPoint(ZDataValue& x, ZDataValue& y) const
{
    return GetDataPoint(ZDataBundle::GetAlignedDataSize() - 1, x, y);
}

ZData::DataError::Enum ZDataBundle2D::GetCurrentPreviewPoint(ZDataValue& x, ZDataValue& y) const
{
    // Emptied before the mode is tested, so a caller that gets ValueNotFound does not see an
    // earlier preview point.
    x.SetEmpty();
    y.SetEmpty();
    const ZData::RecordingMode::Enum mode = GetCollectionState().mRecordingMode;
    // Preview points exist for this call only in the Manual and PreStart recording modes.
    if ((mode != ZData::RecordingMode::Manual && mode != ZData::RecordingMode::PreStart) || !mXInput || !mYInput)
        return DataError::ValueNotFound;
    const Code cx = mXInput->GetCurrentPreviewDataValue(x);
    const Code cy = mYInput->GetCurrentPreviewDataValue(y);
    return PointCode(cx, cy);
}

// Only x decides: the spacing of the points is the spacing of the x values.
bool ZDataBundle2D::BundleHasRegularInterval() const
{
    return mXInput && mXInput->DependentDataHasRegularInterval();
}

double ZDataBundle2D::GetBundleRegularInterval() const
{
    return mXInput ? mXInput->GetDependentDataInterval() : 0.0;
}

// ---- interpolation and nearest point ----

void ZDataBundle2D::RequestInterpolatedValuesForInputAt(ZData::InterpolationMethod::Enum method,
                                                        const ZDataValue& x, Index input)
{
    if (!NamesInput(input))
        return;
    // Always y at the given x, whichever input was named.
    ZDataBundle::RequestInterpolatedValuesForInputAt(method, mYInput, mXInput, x);
}

// The search object is made and subscribed once, then reused, so one finished search raises the
// bundle's event once.
ZNearestDataPoint* ZDataBundle2D::GetNearestDataPointObject()
{
    if (!mNearestDataPoint) {
        mNearestDataPoint = new ZNearestDataPoint;
        mNearestDataPoint->NearestDataPointFound.Subscribe(
            FoundDelegate(this, &ZDataBundle2D::OnFindNearestPointComplete));
    }
    return mNearestDataPoint;
}

void ZDataBundle2D::StartFindNearestDataPoint(double x, double y, double scaleX, double scaleY, bool hold)
{
    ZNearestDataPoint* search = GetNearestDataPointObject();
    // The bundle is set before every start, as the search reads its points from it.
    search->SetDataBundle(this);
    search->StartFindNearestDataPoint(x, y, scaleX, scaleY, hold);
}

void ZDataBundle2D::StopFindNearestDataPoint() { GetNearestDataPointObject()->StopFindNearestDatapoint(); }

// Passes the result on as the bundle's own event, so listeners need not know the search object.
void ZDataBundle2D::OnFindNearestPointComplete(ZData::IDataBundle&, ZData::ZFindNearestPointEventArgs& args)
{
    Raise(NearestDataPointFoundEvent, args);
}

// ---- natural independent ----

ZData::ZInputIndex ZDataBundle2D::ConnectToNaturalIndependent()
{
    if (!mXInput || !mYInput)
        return kNone;
    const bool xConnected = mXInput->GetDataSource() != nullptr;
    const bool yConnected = mYInput->GetDataSource() != nullptr;
    // Exactly one input must have a source. With both connected there is nothing to fill, and with
    // neither there is nothing to derive an axis from.
    if (xConnected == yConnected)
        return kNone;
    ZDataInput* connected = xConnected ? mXInput : mYInput;
    ZDataInput* empty = xConnected ? mYInput : mXInput;
    const Index emptyIndex = xConnected ? 1 : 0;
    ZDataRepository* repository = ZDataRepository::Instance();
    if (!repository)
        return kNone;

    ExperimentUID measurementID;
    // Besides the type, this call fills measurementID, which cases 4 and 5 below use as the source
    // to connect.
    const ZData::IndependentVariableType::Enum type = connected->GetNaturalIndependentVariableType(measurementID);
    const ExperimentUID connectedSet = SetIDOf(connected);
    // This overload takes a source and a set and bypasses the token override above, so the cases
    // that need the snapshot shift checked call the check themselves.
    auto connect = [&](const ExperimentUID& sourceID, const ExperimentUID& setID) {
        ZDataBundle::ConnectInputToData(empty, repository->GetDataSource(sourceID), setID, true, false, false, false);
    };
    switch (int(type)) {
    case 1:
        connect(repository->GetTimeDataToken().GetDataSourceID(), connectedSet);
        CheckBundleOffsetForSnapshotData();
        break;
    case 2:
    case 7:
    case 8:
        connect(repository->GetIndexDataToken().GetDataSourceID(), ZData::IndexSetID);
        break;
    // The axis is another measurement with sets of its own, so its first normal set is used
    // instead of the set of the connected input.
    case 4: {
        ZData::IDataMeasurement* measurement = repository->GetDataMeasurement(measurementID);
        QList<ExperimentUID> sets;
        if (measurement)
            measurement->GetDataSetIDList(sets, ZData::DataSetFilter::NormalSets);
        if (!sets.isEmpty())
            connect(measurementID, sets.first());
        break;
    }
    case 5:
        connect(measurementID, connectedSet);
        break;
    case 6:
        connect(repository->GetWavelengthDataToken().GetDataSourceID(), connectedSet);
        CheckBundleOffsetForSnapshotData();
        break;
    default:
        return kNone;
    }
    return emptyIndex;
}

// ---- snapshots ----

ZData::DataError::Enum ZDataBundle2D::SnapshotData(ExperimentUID& id, unsigned int number, const QString& pattern)
{
    id = ZData::NullSetID;
    ZDataMeasurement* measurement = ActualMeasurementOf(mYInput);
    QString name = pattern;
    // The name comes from y when that input exists, otherwise from x.
    ZDataInput* named = mYInput ? mYInput : mXInput;
    ZData::IDataInfo* info = named ? named->GetDataInfo() : nullptr;
    if (info && measurement) {
        const unsigned int next =
            measurement->GetNextSnapshotNumber(info->GetDataGroup(), info->GetDataGroupNumber(), Group::ScopeSnapshot);
        // The first arg fills the lowest numbered marker and the second the next one: "%1 #%2"
        // with the name Force and number 3 gives "Force #3". Without info or a y measurement the
        // pattern itself is the name.
        name = pattern.arg(info->GetName()).arg(next);
    }
    // Time, index and frequency sources are not copied. An input without a source counts as
    // needing a copy, and CreateSnapshotDataSet then answers NoDataConnection for it.
    auto needsCopy = [](const ZDataInput* input) {
        const DataSourceType::Enum type = SourceTypeOf(input);
        return type != DataSourceType::TimeMeasurement && type != DataSourceType::IndexMeasurement
            && type != DataSourceType::FrequencyMeasurement;
    };
    bool made = false;
    Code code = DataError::InvalidOperation;
    if (needsCopy(mXInput)) {
        code = CreateSnapshotDataSet(0, name, number, id);
        made = true;
    }
    if (needsCopy(mYInput)) {
        // The id set by the x copy, if there was one, is passed on into this call; the code
        // returned is that of the last copy tried.
        code = CreateSnapshotDataSet(1, name, number, id);
        made = true;
    }
    return made ? code : DataError::InvalidOperation;
}

// Copies the input's stored values into a new data set of the same measurement, marked as a scope
// snapshot. The id is both handed in and replaced, and it stays unchanged on each early return.
ZData::DataError::Enum ZDataBundle2D::CreateSnapshotDataSet(Index inputIndex, const QString& name,
                                                            unsigned int number, ExperimentUID& id)
{
    const unsigned int rows = ZDataBundle::GetAlignedDataSize();
    ZDataInput* input = GetInput(inputIndex);
    if (!input)
        return DataError::NoDataConnection;
    if (IsTimeInput(input))
        return DataError::InvalidOperation;
    ZDataMeasurement* measurement = input->GetDataMeasurement() ? ActualMeasurementOf(input) : nullptr;
    if (!measurement || rows == 0)
        return DataError::NoDataConnection;
    ZDataSet* set = measurement->GetDataSet(SetIDOf(input));
    if (!set)
        return DataError::NoDataConnection;
    // The access mode selects the buffer for both the size and the copy below; the two must agree,
    // or the range would not match the data it is taken from.
    const bool completed = GetCurrentDataAccessMode() == ZDataSetAdapterAccessMode::CompletedBuffer;
    unsigned int count = completed ? set->GetDataSizeCompletedBuffer() : set->GetDataSize();
    if (count == 0)
        return DataError::NoDataConnection;
    unsigned int first = 0;
    double timeOffset = 0.0;
    // A soft frame shows only part of the set. Its bounds replace the full range, and its time
    // offset goes to the new set along with the copied part.
    if (input->HasSoftFrameAdapter())
        input->GetSoftFrameBounds(first, count, timeOffset);
    IDataStorage* independent = nullptr;
    IDataStorage* dependent = nullptr;
    const Code code = set->_CopyDataStorageRangeAtIndex(first, count, &independent, &dependent, completed);
    if (code != DataError::NoError)
        return code;
    id = measurement->AddSpecialDataSet(Group::ScopeSnapshot, number, id, name, ZData::IndependentVariableType::Time,
                                        true, independent, dependent, timeOffset);
    return DataError::NoError;
}

void ZDataBundle2D::NotifyRecoverableDataSetPermanentlyDeleted(ZRecoverableDataListener& listener,
                                                               ZData::ZDataSetDeletedEventArgs& args)
{
    // Kept before the base call, since args is passed on by non-const reference.
    const ExperimentUID setID = args.mDataSetID;
    ZDataBundle::NotifyRecoverableDataSetPermanentlyDeleted(listener, args);
    // Walks from the end because removeAt moves later entries down; going forward would skip the
    // one after each removal. All entries with this ID go, so a permanently deleted set is no
    // longer held for an undo.
    for (int i = mDeletedPredictionDataSets.size() - 1; i >= 0; --i)
        if (mDeletedPredictionDataSets[i] == setID)
            mDeletedPredictionDataSets.removeAt(i);
}
