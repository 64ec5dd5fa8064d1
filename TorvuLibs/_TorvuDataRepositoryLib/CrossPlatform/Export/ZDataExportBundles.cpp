// Which measurements an export takes, their data sets grouped into one bundle per run, alignment and hand-back.

#include "Export/ZDataExport.h"

#include "DataSets/IDataInfo.h"
#include "DataSets/IDataRead.h"
#include "Parameters/IDataParameterControl.h"
#include "Repository/ZDataRepository.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/ZDataSummary.h"

#include <QDebug>

#include <algorithm>

namespace {
using Progress = ZData::ZExportProgressEventArgs;
using AlignmentDelegate = ZTwoArgDelegate<ZDataExport, ZDataExport, ZData::IDataBundle&, ZData::ZProgressEventArgs&>;
using Kind = ZData::DataSourceType;

// The run number the run table keeps for rows that are no run of their own.
constexpr unsigned int kSkippedRun = 4294967294u;

// Without a run parameter control the list is empty, so callers skip their per-run loops and
// handle just the non-run and shared data sets.
QVector<unsigned int> RunNumbers()
{
    ZData::IDataParameterControl* runs = ZData::RunParameterControl();
    return runs ? runs->GetListOfRunParameterIDs() : QVector<unsigned int>();
}
} // namespace

// Appends to ids without clearing it, so the returned count includes entries the caller put there
// before. The repository summary is asked for one level, data sources, and each node is looked up
// again as a measurement before its ID is taken.
int ZDataExport::IdentifyAllDataMeasurements(QList<ExperimentUID>& ids)
{
    ZDataRepository* repository = ZDataRepository::Instance();
    if (!repository)
        return ids.size();
    ZDataSummaryDefinition request;
    request.AddChildGroup(ZDataSummaryType::DataSource);
    ZDataSummary summary;
    // With token filtering on, internal sources enter the list as well, so a token naming one can
    // still match; PassesTokenFilter later drops what was not asked for.
    const DataSummaryFilter::Enum filter
        = mFilterByTokens ? DataSummaryFilter::IncludeInternal : DataSummaryFilter::VisibleOnly;
    repository->GetDataSummaryList(summary, request, filter,
                                   ZData::DataSetFilter::NormalSets, ZData::GenericMeasurementType::Enum(-1),
                                   ZData::UnitType::None, QList<ZData::GenericMeasurementType::Enum>());
    for (int i = 0; i < summary.GetChildCount(); ++i) {
        ZDataSummary* node = summary.GetChildAtIndex(i);
        if (!node || node->mType != ZDataSummaryType::DataSource || !node->GetDataSource())
            continue;
        ZData::IDataMeasurement* measurement = repository->GetDataMeasurement(node->GetDataSource()->GetID());
        if (!measurement)
            continue;
        const Kind::Enum type = measurement->GetDataSourceType();
        if (type == Kind::DataTimer || type == Kind::IndexMeasurement || type == Kind::FrequencyMeasurement)
            continue;
        ids.append(measurement->GetID());
        qDebug().noquote() << "IdentifyAllDataMeasurements" << QStringLiteral("Added ") + measurement->GetLongName();
    }
    return ids.size();
}

// Splits the measurements by whether their data sets follow runs. An ID the repository cannot
// resolve is dropped silently, so the returned count can be smaller than the number of IDs.
int ZDataExport::SortDataMeasurements(const QList<ExperimentUID>& ids, QList<ZData::IDataMeasurement*>& runTracked,
                                      QList<ZData::IDataMeasurement*>& nonRun)
{
    ZDataRepository* repository = ZDataRepository::Instance();
    for (const ExperimentUID& id : ids) {
        ZData::IDataMeasurement* measurement = repository ? repository->GetDataMeasurement(id) : nullptr;
        if (!measurement)
            continue;
        // Time measurements go to the front and the others keep their order behind them.
        // GenerateBundles adds inputs in this order, so time lands left of the measured columns:
        // sensor A, time, sensor B become time, A, B.
        if (!measurement->DataSetsTrackRuns())
            nonRun.append(measurement);
        else if (measurement->GetDataSourceType() == Kind::TimeMeasurement)
            runTracked.prepend(measurement);
        else
            runTracked.append(measurement);
    }
    return runTracked.size() + nonRun.size();
}

// Groups data sets that belong to no run by set ID, so a set carried by several measurements
// becomes one entry listing them in runTracked order, time first. A set carried by time and a
// sensor later turns into one bundle with two inputs.
int ZDataExport::IdentifyRunTrackedNonRunDataSets(const QList<ZData::IDataMeasurement*>& runTracked,
                                                  QMap<ExperimentUID, QList<ZData::IDataMeasurement*>>& shared)
{
    for (ZData::IDataMeasurement* measurement : runTracked) {
        QList<ZData::IDataInfo*> sets;
        measurement->GetDataSetList(sets, ZData::DataSetFilter::NormalSets);
        // The last set in the list stands for the measurement: when it belongs to a run, the
        // measurement contributes nothing and its other sets are not looked at.
        if (sets.isEmpty() || !sets.last() || sets.last()->GetDataGroup() == ZData::DataParameter::DataGroup::Run)
            continue;
        for (ZData::IDataInfo* info : sets)
            if (info && info->GetDataGroup() != ZData::DataParameter::DataGroup::Run)
                shared[info->GetSetID()].append(measurement);
    }
    return shared.size();
}

// With filtering on, an empty token list lets nothing through. The info pointer is used unchecked,
// so callers test it for null first.
bool ZDataExport::PassesTokenFilter(const ZData::IDataInfo* info, const QList<ZDataToken>& tokens) const
{
    if (!mFilterByTokens)
        return true;
    const ZDataToken token = info->GetDataToken();
    // Source, data set and unit must all agree; a token for the same set in another unit is no
    // match.
    for (const ZDataToken& requested : tokens)
        if (requested.GetDataSourceID() == token.GetDataSourceID() && requested.GetDataSetID() == token.GetDataSetID()
            && requested.GetUnitOfMeasure() == token.GetUnitOfMeasure())
            return true;
    return false;
}

// A set carried by the time measurement alone would give times with nothing measured beside them,
// so it is left out; a lone sensor passes. GenerateBundles and IdentifyAllDataSets both ask here,
// which keeps their choice of shared sets in step.
bool ZDataExport::IsExportedSharedSet(const QList<ZData::IDataMeasurement*>& measurements)
{
    if (measurements.isEmpty())
        return false;
    return !(measurements.size() == 1 && measurements.first()->GetDataSourceType() == Kind::TimeMeasurement);
}

// Hands back a bundle in the middle of a batch add. The caller adds its inputs and must then end
// the batch, through CompleteNewBundle or EndBatchAdd. Null comes back when there is no repository
// or it creates no bundle, so callers check before adding.
ZData::IDataBundlenD* ZDataExport::PrepareNewBundle(ZData::ZAlignmentMode::Enum mode)
{
    ZDataRepository* repository = ZDataRepository::Instance();
    ZData::IDataBundlenD* bundle = repository ? repository->CreateDataBundlenD(this) : nullptr;
    if (!bundle)
        return nullptr;
    bundle->DisableBundleStatistics();
    bundle->SetAlignmentMode(mode);
    // After a reset, alignment restarts at the last row of the longest input.
    bundle->SetRealignmentMode(2);
    bundle->SetGenericTokenMode(0);
    // The inputs keep the data sets they are given instead of following the latest one.
    bundle->SetLockAllInputs(true);
    bundle->BeginBatchAdd();
    return bundle;
}

ZData::IDataBundlenD* ZDataExport::CompleteNewBundle(ZData::IDataBundlenD* bundle)
{
    if (bundle)
        bundle->EndBatchAdd(true);
    return bundle;
}

// Appends bundles in a fixed order: one for all non-run measurements, then one per run, then one
// per shared data set outside the runs. Entries already in the list stay and are counted in the
// return value.
int ZDataExport::GenerateBundles(const QList<ExperimentUID>& ids, const QList<ZDataToken>& tokens,
                                 ZData::ZAlignmentMode::Enum mode, BundleList& bundles)
{
    ZDataRepository* repository = ZDataRepository::Instance();
    if (!repository)
        return bundles.size();
    const QVector<unsigned int> runs = RunNumbers();
    QList<ZData::IDataMeasurement*> runTracked;
    QList<ZData::IDataMeasurement*> nonRun;
    SortDataMeasurements(ids, runTracked, nonRun);

    // Keeps a bundle with inputs; one without goes straight back.
    auto keepOrRelease = [&](ZData::IDataBundlenD* bundle) {
        if (!bundle)
            return;
        if (bundle->GetNumberOfInputs() > 0)
            bundles.append(bundle);
        else
            repository->ReleaseBundleInterface(bundle);
    };

    if (!nonRun.isEmpty()) {
        // Index alignment is fixed here whatever mode the caller chose, so non-run values sit side
        // by side by row number.
        ZData::IDataBundlenD* bundle = PrepareNewBundle(ZData::ZAlignmentMode::Index);
        if (bundle) {
            for (ZData::IDataMeasurement* measurement : nonRun) {
                QList<ExperimentUID> sets;
                measurement->GetDataSetIDList(sets, ZData::DataSetFilter::NormalSets);
                for (const ExperimentUID& set : sets) {
                    ZData::IDataInfo* info = measurement->GetDataInfo(set);
                    if (info && PassesTokenFilter(info, tokens))
                        bundle->AddDataInput(info->GetDataToken());
                }
            }
            // The batch ends before the inputs are counted. If the token filter turned down every
            // set, the bundle has no inputs and is released instead of kept.
            keepOrRelease(CompleteNewBundle(bundle));
        }
    }

    for (unsigned int run : runs) {
        if (run == kSkippedRun)
            continue;
        ZData::IDataBundlenD* bundle = PrepareNewBundle(mode);
        if (!bundle)
            continue;
        bool primary = false;
        QList<unsigned int> timeInputs;
        for (ZData::IDataMeasurement* measurement : runTracked) {
            ZData::IDataInfo* info = measurement->GetDataInfo(ZData::DataParameter::DataGroup::Run, run);
            if (!info || !PassesTokenFilter(info, tokens))
                continue;
            const ZDataToken token = info->GetDataToken();
            // The four kinds listed first justify a time column for the run. Kinds that fall to
            // default are still added as inputs below but do not count as primary.
            switch (Kind::Enum(token.GetDataSourceType())) {
            case Kind::SensorMeasurement:
            case Kind::CalculationMeasurement:
            case Kind::VideoAnalysisMeasurement:
            case Kind::SenseAndControlMeasurement:
                primary = true;
                break;
            case Kind::TimeMeasurement:
                // The current input count is the index this token is about to take, so it has to
                // be read before AddDataInput.
                timeInputs.append(bundle->GetNumberOfInputs());
                break;
            default:
                break;
            }
            bundle->AddDataInput(token);
        }
        // Time alone says nothing about a run without a primary measurement.
        if (!primary)
            for (int i = timeInputs.size() - 1; i >= 0; --i)
                bundle->RemoveDataInput(timeInputs[i]);
        keepOrRelease(CompleteNewBundle(bundle));
    }

    if (runTracked.size() > 1) {
        QMap<ExperimentUID, QList<ZData::IDataMeasurement*>> shared;
        IdentifyRunTrackedNonRunDataSets(runTracked, shared);
        for (auto entry = shared.cbegin(); entry != shared.cend(); ++entry) {
            if (!IsExportedSharedSet(entry.value()))
                continue;
            ZData::IDataBundlenD* bundle = PrepareNewBundle(mode);
            if (!bundle)
                continue;
            for (ZData::IDataMeasurement* measurement : entry.value()) {
                ZData::IDataInfo* info = measurement->GetDataInfo(entry.key());
                if (info && PassesTokenFilter(info, tokens))
                    bundle->AddDataInput(info->GetDataToken());
            }
            bundles.append(CompleteNewBundle(bundle));
        }
    }
    return bundles.size();
}

// Collects readers in the same order as GenerateBundles: non-run sets, then runs, then shared
// sets. The token filter is not applied here. The list is appended to, so the return value
// includes what it held before.
int ZDataExport::IdentifyAllDataSets(const QList<ExperimentUID>& ids, QList<ZData::IDataRead*>& readers)
{
    const QVector<unsigned int> runs = RunNumbers();
    QList<ZData::IDataMeasurement*> runTracked;
    QList<ZData::IDataMeasurement*> nonRun;
    SortDataMeasurements(ids, runTracked, nonRun);
    auto add = [&readers](ZData::IDataRead* reader) {
        if (reader)
            readers.append(reader);
    };
    for (ZData::IDataMeasurement* measurement : nonRun) {
        QList<ExperimentUID> sets;
        measurement->GetDataSetIDList(sets, ZData::DataSetFilter::NormalSets);
        for (const ExperimentUID& set : sets)
            add(measurement->GetData(set));
    }
    for (unsigned int run : runs) {
        // Same runs as the bundles take.
        if (run == kSkippedRun)
            continue;
        for (ZData::IDataMeasurement* measurement : runTracked) {
            ZData::IDataInfo* info = measurement->GetDataInfo(ZData::DataParameter::DataGroup::Run, run);
            if (info)
                add(measurement->GetData(info->GetSetID()));
        }
    }
    if (runTracked.size() > 1) {
        QMap<ExperimentUID, QList<ZData::IDataMeasurement*>> shared;
        IdentifyRunTrackedNonRunDataSets(runTracked, shared);
        for (auto entry = shared.cbegin(); entry != shared.cend(); ++entry)
            if (IsExportedSharedSet(entry.value()))
                for (ZData::IDataMeasurement* measurement : entry.value())
                    add(measurement->GetData(entry.key()));
    }
    return readers.size();
}

// Both sums restart from zero on each call, whatever the caller left in them. Two bundles whose
// largest values are 100 and 40 give a sumLargest of 140 and a return value of 100.
unsigned int ZDataExport::GetAlignAllBundlesInfo(const BundleList& bundles, unsigned int rowLimit,
                                                 unsigned int& sumLargest, unsigned int& total)
{
    sumLargest = 0;
    total = 0;
    unsigned int largestOfAll = 0;
    for (ZData::IDataBundlenD* bundle : bundles) {
        if (!bundle)
            continue;
        unsigned int largest = 0;
        unsigned int sum = 0;
        bundle->GetCompleteAlignmentInfo(rowLimit, largest, sum);
        sumLargest += largest;
        total += sum;
        largestOfAll = std::max(largestOfAll, largest);
    }
    return largestOfAll;
}

// Without progress, cancellation is not looked at and the result is true. With progress, false
// means the export was stopped, and this call has not aligned the bundles after that point.
bool ZDataExport::AlignAllBundles(const BundleList& bundles, unsigned int rowLimit, bool progress)
{
    for (ZData::IDataBundlenD* bundle : bundles) {
        if (!bundle)
            continue;
        if (!progress) {
            bundle->CompleteAlignment(rowLimit, false);
            continue;
        }
        const AlignmentDelegate delegate(this, &ZDataExport::OnAlignmentProgressChanged);
        bundle->AlignmentProgressChangedEvent.Subscribe(delegate);
        bundle->CompleteAlignment(rowLimit, true);
        // Unsubscribing comes before the cancel tests so that neither early return leaves this
        // object's callback attached to the bundle.
        bundle->AlignmentProgressChangedEvent.Unsubscribe(delegate);
        if (mCancelled)
            return false;
        if (RaiseProgress(Progress::WholeExport, Progress::Step, 1))
            return false;
    }
    return true;
}

unsigned int ZDataExport::GetMaxCount(const ZData::IDataBundlenD* bundle)
{
    unsigned int largest = 0;
    const unsigned int inputs = bundle ? bundle->GetNumberOfInputs() : 0u;
    for (unsigned int i = 0; i < inputs; ++i)
        largest = std::max(largest, bundle->GetDataSizeForInput(i));
    return largest;
}

// Alignment is paused before a bundle goes back, so that it does not go on in one the caller has
// given up. A count larger than the list is cut to its size, and clearing the list keeps released
// pointers from being used again.
void ZDataExport::ReleaseBundleList(BundleList& bundles, int count)
{
    ZDataRepository* repository = ZDataRepository::Instance();
    const int n = std::min(count, int(bundles.size()));
    for (int i = 0; i < n; ++i) {
        if (!bundles[i])
            continue;
        bundles[i]->PauseAlignment();
        if (repository)
            repository->ReleaseBundleInterface(bundles[i]);
    }
    bundles.clear();
}
