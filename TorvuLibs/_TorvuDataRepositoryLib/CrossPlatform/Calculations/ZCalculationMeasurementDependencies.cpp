/*
 * Works out from an expression's dependencies how a calculation behaves: whether its sets follow
 * runs or trials, which dependency is the master, and whether its independent variable is time.
 * AnalyzeExpressionDependencies resets the flags, asks the expression for its dependencies,
 * classifies them one by one while counting, and derives the flags from the totals at the end. The
 * remaining methods answer from those cached results or ask the dependencies again through the
 * repository. mDependencyDataSetIDs runs parallel to mDataDependencies, so additions to one need a
 * matching addition to the other.
 */
#include "Calculations/ZCalculationMeasurement.h"

#include "Adapters/ZUnitConverter.h"
#include "Bundles/IDataBundlenD.h"
#include "DataSets/IDataInfo.h"
#include "DataSets/IDataRead.h"
#include "Model/ICalculationExpression.h"
#include "Model/ICalculationServices.h"
#include "Parameters/IDataParameterControl.h"
#include "Repository/IRepository.h"
#include "Repository/ZDataRepository.h"
#include "Sources/ZDataAssociation.h"

#include <algorithm>

using SourceType = ZData::DataSourceType;
using DataGroup = ZData::DataParameter::DataGroup;

namespace {

// Looks the measurement up afresh on each call, so callers hold no pointer between calls but must
// handle null.
ZData::IDataMeasurement* MeasurementOf(const ExperimentUID& id)
{
    ZData::IRepository* repository = ZData::Repository();
    return repository ? repository->GetDataMeasurement(id) : nullptr;
}

// Falls back to the null source id when there is no repository instance.
ExperimentUID TimeSourceID()
{
    ZDataRepository* repository = ZDataRepository::Instance();
    return repository ? repository->GetTimeDataToken().GetDataSourceID() : ZData::NullDataSourceID;
}

// Gives null for a null pointer as well as for a measurement of another type, so callers need a
// single test.
const ZCalculationMeasurement* CalculationOf(ZData::IDataMeasurement* measurement)
{
    return dynamic_cast<const ZCalculationMeasurement*>(measurement);
}

} // namespace

ZData::DataSetFilter::Enum ZCalculationMeasurement::GetPreferredDependencyDataSetFilter(ZData::IDataMeasurement*)
{
    return ZData::DataSetFilter::NormalSets;
}

// The flag is cleared in every case; the answer is the one cached by the last analysis.
bool ZCalculationMeasurement::IsTimerBased(bool& flag) const
{
    flag = false;
    return mHasTimerBasedDependency;
}

// Everything derived is reset before the first early return, so a calculation without an
// expression or without dependencies ends with the defaults and not with results of an earlier
// analysis.
void ZCalculationMeasurement::AnalyzeExpressionDependencies()
{
    mSensorBased = false;
    mHasTimerBasedDependency = false;
    mTimerMode = false;
    mHasSensorMeasurementDependencies = false;
    mDataSetsTrackRuns = false;
    mDataSetsTrackTrials = false;
    mBasedOnRunTrackedUED = false;
    mUEDAligned = false;
    mRunAlignedNonRunTrackedUED = false;
    mRunTrackedDependencyCount = 0;
    mDataAssociationCount = 0;
    mInputCount = 0;
    mMasterDependencyIndex = -1;
    mIndependentInputIndex = -1;
    mIndependentDataDependencyIndex = -1;
    mAlignmentMode = 1;
    mIndependentVariableType = 2;
    mNaturalIndependentVariableType = 2;
    mDependencyDataSetIDs.clear();
    mLastUEDDataSetIDs.clear();

    if (!mCalculationExpression)
        return;
    mDataDependencies.clear();
    mCalculationExpression->GetExpressionDataDependencies(mDataDependencies);
    if (mDataDependencies.isEmpty())
        return;

    // A multi-set dependency has two or more sets that do not follow runs. uedCount counts those
    // among them that come from UED, so the two totals being equal means that no other kind is
    // present.
    int multiSetCount = 0;
    int uedCount = 0;
    bool runTrackedFound = false;
    bool allTimeIndependent = true;
    bool allTimeNatural = true;
    int singleValueCount = 0;
    int trialParameterCount = 0;
    int choiceCount = 0;

    const ExperimentUID timeSource = TimeSourceID();
    mTimerMode = mCalculationExpression->GetExpressionTimerMode();
    if (mCalculationExpression->HasSensorMeasurementDependencies()) {
        mHasSensorMeasurementDependencies = true;
        // Takes references on the sensors in the list just fetched, so it cannot be moved above
        // the point where mDataDependencies is filled.
        ReferenceSensorMeasurementDependencies();
    }

    const int count = mDataDependencies.size();
    for (int i = 0; i < count; ++i) {
        // This reference stays valid because nothing in the loop adds to mDataDependencies; the
        // extra run number entry is appended only after the loop.
        ZExpressionDataDependencyInfo& dependency = mDataDependencies[i];
        ZData::IDataMeasurement* m = MeasurementOf(dependency.mDataSourceID);
        const bool singleValue =
            m && m->ExpectsOneValuePerDataSet()
            && (GetPreferredDependencyDataSetFilter(m) & ZData::DataSetFilter::TrialSets) == 0;
        // A source the repository cannot resolve is classified through the calculation services
        // instead. It has no say in the two time flags, which keep their values.
        if (!m) {
            AnalyzeExpressionDependency(unsigned(i), dependency.mDataSourceID, dependency.mDataSetID, multiSetCount,
                                        uedCount, runTrackedFound, choiceCount);
        } else if (!singleValue) {
            AnalyzeExpressionDependency(unsigned(i), m, dependency.mDataSetID, multiSetCount, uedCount,
                                        runTrackedFound, choiceCount, allTimeIndependent, allTimeNatural);
        } else {
            AddDataAssociation(dependency.mDataSourceID, dependency.mDataSetID);
            // A single-value dependency takes no input number and is marked with a negative index.
            // DetermineNaturalIndependentVariableType stops at such an entry.
            dependency.mInputIndex = -2;
            // A null entry is still appended, to keep this list in step with mDataDependencies.
            mDependencyDataSetIDs.append(ZData::NullSetID);
            ++singleValueCount;
            const SourceType::Enum type = m->GetDataSourceType();
            if (SourceType::IsTrialParameterDataSource(type))
                ++trialParameterCount;
            if (mMasterDependencyIndex == -1 && GetDataSourceType() == SourceType::TrialParameterCalculation
                && type == SourceType::TrialParameterMeasurement)
                mMasterDependencyIndex = i;
        }
    }

    mDataAssociationCount = int(mDataAssociations.size());
    if (mMasterDependencyIndex == -1)
        mMasterDependencyIndex = 0;
    // Needs at least one UED dependency with several sets, none of another kind and none that
    // tracks runs. Two such UED dependencies beside a source with one set qualify, as both counts
    // are 2. The run count must be read here, before the single-value case below overwrites it.
    if (mRunTrackedDependencyCount == 0 && uedCount > 0 && uedCount == multiSetCount)
        mUEDAligned = true;

    // All dependencies deliver one value per set. If they are all trial parameters and this
    // calculation is of that kind too, its sets follow trials; otherwise they follow runs and a
    // master that fits runs is looked for.
    if (singleValueCount == count) {
        allTimeIndependent = false;
        allTimeNatural = false;
        mRunTrackedDependencyCount = singleValueCount;
        if (trialParameterCount == singleValueCount && SourceType::IsTrialParameterDataSource(GetDataSourceType())) {
            mDataSetsTrackTrials = true;
        } else {
            mDataSetsTrackRuns = true;
            DetermineMasterDependencyIndexIfTrialParameterUsedForNonTrialParameterCalculation();
        }
    } else if (multiSetCount == 0) {
        mDataSetsTrackRuns = mRunTrackedDependencyCount > 0;
    } else if (multiSetCount == uedCount) {
        // Run-tracked sources combined with UED that has several sets of its own: the sets still
        // follow runs, and the extra flag later sends recovered UED sets down their own path in
        // RecoverDataSetToCompute.
        mDataSetsTrackRuns = mRunTrackedDependencyCount > 0;
        if (mDataSetsTrackRuns)
            mRunAlignedNonRunTrackedUED = true;
    } else {
        // A source with several sets that is neither run-tracked nor UED rules out following runs,
        // even if other dependencies do.
        mDataSetsTrackRuns = false;
    }

    if (!allTimeIndependent) {
        mIndependentVariableType = 2;
    } else {
        // Time becomes an input of its own. With two time-based dependencies at inputs 0 and 1 and
        // no time source among them, time gets input 2 and dependency index 2, one past the end of
        // the list. If the expression already names the time source, that entry's input number is
        // used instead.
        mIndependentInputIndex = mInputCount++;
        int found = -1;
        for (int j = 0; j < mDataDependencies.size(); ++j) {
            const ZExpressionDataDependencyInfo& dependency = mDataDependencies.at(j);
            if (dependency.mDataSourceID == timeSource && dependency.mDataSetID == ZData::NullSetID) {
                found = j;
                break;
            }
        }
        int dependencyIndex = found;
        if (found >= 0) {
            mIndependentInputIndex = mDataDependencies.at(found).mInputIndex;
            if (mDataDependencies.at(found).mIsIndependent)
                mIndependentDataDependencyIndex = found;
        } else {
            dependencyIndex = mDataDependencies.size();
            mIndependentDataDependencyIndex = dependencyIndex;
            // Gives the added time dependency its place in the parallel list.
            mDependencyDataSetIDs.append(ZData::NullSetID);
        }
        mCalculationExpression->IndependentDataDependencyIdentified(dependencyIndex, timeSource,
                                                                    unsigned(mIndependentInputIndex));
        mAlignmentMode = 3;
        mIndependentVariableType = 1;
    }

    if (mHasSensorMeasurementDependencies)
        mSensorBased = true;
    mNaturalIndependentVariableType = allTimeNatural ? 1 : 2;
    // Comes last because the input numbers, and the run number entry that may have been appended,
    // are final only now.
    mCalculationExpression->DataDependencyInputIndicesReady(mDataDependencies);
}

void ZCalculationMeasurement::AnalyzeExpressionDependency(unsigned int index, ZData::IDataMeasurement* m,
                                                          const ExperimentUID& dataSetID, int& multiSetCount,
                                                          int& uedCount, bool& runTrackedFound, int& /*choiceCount*/,
                                                          bool& allTimeIndependent, bool& allTimeNatural)
{
    // From here one measurement is classified. A dependency on a specific set counts neither as
    // run-tracked nor as multi-set and does not become master here; it still gets an input number
    // and takes part in the time tests.
    const int i = int(index);
    bool unused = false;
    if (m->IsTimerBased(unused))
        mHasTimerBasedDependency = true;
    ExperimentUID entry = ZData::NullSetID;
    bool masterDefault = true;
    if (dataSetID == ZData::NullSetID) {
        const ZData::DataSetFilter::Enum filter = GetPreferredDependencyDataSetFilter(m);
        const unsigned int n = m->GetNumberOfDataSets(filter);
        if (m->DataSetsTrackRuns()) {
            ++mRunTrackedDependencyCount;
            // The first run-tracked dependency becomes master, replacing an earlier default. With
            // one single-set source followed by two run-tracked ones, the first leaves the index
            // at -1, the second sets it to 1 and the third changes nothing.
            if (!runTrackedFound) {
                runTrackedFound = true;
                mMasterDependencyIndex = i;
            }
            const SourceType::Enum type = m->GetDataSourceType();
            const ZCalculationMeasurement* calculation = CalculationOf(m);
            if (type == SourceType::UserEnteredDataMeasurement
                || (type == SourceType::CalculationMeasurement && calculation && calculation->mBasedOnRunTrackedUED))
                mBasedOnRunTrackedUED = true;
        } else if (n >= 2) {
            bool tracksRuns = false;
            const bool ued = MeasurementBasedOnUED(m, false, tracksRuns);
            ++multiSetCount;
            // UED that does not follow runs becomes master only if there is none yet. Any other
            // source with several sets takes the role over, even from a run-tracked one, and the
            // last of them wins.
            if (ued && !tracksRuns) {
                ++uedCount;
                if (mMasterDependencyIndex == -1)
                    mMasterDependencyIndex = i;
            } else {
                mMasterDependencyIndex = i;
            }
        } else if (n == 1) {
            // With exactly one set there is no choice to make, so its id is recorded and serves
            // whatever set is being computed. Such a source does not claim the master role.
            QList<ExperimentUID> ids;
            m->GetDataSetIDList(ids, filter);
            if (!ids.isEmpty())
                entry = ids.first();
            masterDefault = false;
        }
        if (masterDefault && mMasterDependencyIndex == -1)
            mMasterDependencyIndex = i;
    }
    mDependencyDataSetIDs.append(entry);

    // A source whose independent variable is not time clears both flags; one that is not time
    // merely by nature clears the second alone. Neither flag is ever set again.
    if (allTimeIndependent && m->GetIndependentVariableType() != ZData::IndependentVariableType::Time) {
        allTimeIndependent = false;
        allTimeNatural = false;
    }
    if (allTimeNatural && m->GetNaturalIndependentVariableType() != ZData::IndependentVariableType::Time)
        allTimeNatural = false;
    // The time source gets no association, but it does receive an input number like the others.
    if (m->GetID() != TimeSourceID())
        AddDataAssociation(m->GetID(), dataSetID);
    mDataDependencies[i].mInputIndex = mInputCount++;
}

void ZCalculationMeasurement::AnalyzeExpressionDependency(unsigned int index, const ExperimentUID& dataSourceID,
                                                          const ExperimentUID& dataSetID, int& multiSetCount,
                                                          int& uedCount, bool& runTrackedFound, int& /*choiceCount*/)
{
    // Classifies a source that has no measurement in the repository. If the services do not know
    // it either, it counts as nothing, may become the default master and still takes up an input
    // number.
    const int i = int(index);
    bool masterDefault = true;
    ZData::IRepository* repository = ZData::Repository();
    ZCalculationSupport::ICalculationServices* services = repository ? repository->GetCalculationServices() : nullptr;
    SourceType::Enum type = SourceType::Undefined;
    int setCount = 1;
    bool tracksRuns = false;
    if (services && services->GetImportRepositoryDataSourceInfo(dataSourceID, type, setCount, tracksRuns)) {
        // Naming a specific set ties the calculation to that set, so the source's run tracking no
        // longer matters.
        if (dataSetID != ZData::NullSetID) {
            tracksRuns = false;
        } else if (tracksRuns) {
            ++mRunTrackedDependencyCount;
            if (!runTrackedFound) {
                runTrackedFound = true;
                mMasterDependencyIndex = i;
            }
        } else if (setCount >= 2) {
            ++multiSetCount;
            // Unlike the measurement variant, a source with several sets takes the master role
            // here even when it is UED.
            mMasterDependencyIndex = i;
            if (type == SourceType::UserEnteredDataMeasurement)
                ++uedCount;
        } else if (setCount == 1) {
            masterDefault = false;
        }
    }
    if (masterDefault && mMasterDependencyIndex == -1)
        mMasterDependencyIndex = i;
    mDependencyDataSetIDs.append(ZData::NullSetID);
    mDataDependencies[i].mInputIndex = mInputCount++;
}

// Creates an association that mDataAssociations holds by raw pointer until
// RemoveAllDataAssociations deletes it. An unresolved source adds none, so this list can be
// shorter than mDataDependencies and its positions must not be matched with it.
void ZCalculationMeasurement::AddDataAssociation(const ExperimentUID& dataSourceID, const ExperimentUID& dataSetID)
{
    ZData::IDataMeasurement* measurement = MeasurementOf(dataSourceID);
    if (!measurement)
        return;
    auto* association = new ZDataAssociation(this);
    if (dataSetID != ZData::NullSetID) {
        association->SetSpecificDataSetID(dataSetID);
        ZData::IDataInfo* info = measurement->GetDataInfo(dataSetID);
        // The run number is recorded for sets of the run group; for other groups the association
        // carries just the set id.
        if (info && info->GetDataGroup() == DataGroup::Run)
            association->SetSpecificRunNumber(info->GetDataGroupNumber());
    }
    association->SetMeasurement(measurement);
    mDataAssociations.push_back(association);
}

void ZCalculationMeasurement::RemoveAllDataAssociations()
{
    for (ZDataAssociation* association : mDataAssociations)
        delete association;
    mDataAssociations.clear();
    mDataAssociationCount = 0;
}

// The first dependency that is not a trial parameter becomes master and the result is true. False
// means that a run number entry was appended, so callers must not rely on an earlier size of
// mDataDependencies.
bool ZCalculationMeasurement::DetermineMasterDependencyIndexIfTrialParameterUsedForNonTrialParameterCalculation()
{
    for (int i = 0; i < mDataDependencies.size(); ++i) {
        ZData::IDataMeasurement* m = MeasurementOf(mDataDependencies.at(i).mDataSourceID);
        if (m && !SourceType::IsTrialParameterDataSource(m->GetDataSourceType())) {
            mMasterDependencyIndex = i;
            return true;
        }
    }
    // Only trial parameters: the run number drives one calculated data set per run.
    const int runIndex = mDataDependencies.size();
    // The index equals the old size, which is where the entry is appended below: with two trial
    // parameters at 0 and 1, the run number becomes dependency 2.
    mMasterDependencyIndex = runIndex;
    if (mCalculationExpression)
        mCalculationExpression->IndependentDataDependencyIdentified(runIndex, ZData::DataParameter::RunNumber,
                                                                    unsigned(mIndependentInputIndex));
    ZExpressionDataDependencyInfo run;
    run.mDataSourceID = ZData::DataParameter::RunNumber;
    run.mUnitType = ZData::UnitType::None;
    run.mDataSetID = ZData::NullSetID;
    // The negative index marks the entry as having no input of its own.
    run.mInputIndex = -1;
    run.mIsIndependent = false;
    mDataDependencies.append(run);
    // Keeps the two lists the same length after the extra entry.
    mDependencyDataSetIDs.append(ZData::NullSetID);
    return false;
}

bool ZCalculationMeasurement::IsTrialParameterDependencyForNonTrialParameterCalculation(
    ZData::IDataMeasurement* measurement) const
{
    return measurement && SourceType::IsTrialParameterDataSource(measurement->GetDataSourceType())
           && GetDataSourceType() != SourceType::TrialParameterCalculation;
}

// tracksRuns is written only when the source is UED or a calculation that reports itself based on
// it, so callers must initialise it.
bool ZCalculationMeasurement::MeasurementBasedOnUED(ZData::IDataMeasurement* measurement, bool flag,
                                                    bool& tracksRuns) const
{
    if (!measurement)
        return false;
    const SourceType::Enum type = measurement->GetDataSourceType();
    if (type == SourceType::UserEnteredDataMeasurement) {
        tracksRuns = measurement->DataSetsTrackRuns();
        return true;
    }
    if (type == SourceType::CalculationMeasurement) {
        const ZCalculationMeasurement* calculation = CalculationOf(measurement);
        return calculation && calculation->CalculationBasedOnUED(false, flag, tracksRuns);
    }
    return false;
}

// The flags cached by the analysis answer first. Without analyse the method stops there and leaves
// runTracked alone when the answer is false; with it, the dependencies are examined.
bool ZCalculationMeasurement::CalculationBasedOnUED(bool anyBased, bool analyse, bool& runTracked) const
{
    if (mBasedOnRunTrackedUED || mRunAlignedNonRunTrackedUED) {
        runTracked = true;
        return true;
    }
    if (mUEDAligned) {
        runTracked = false;
        return true;
    }
    if (!analyse)
        return false;
    if (mDataDependencies.isEmpty()) {
        runTracked = false;
        return true;
    }
    bool allBased = true;
    bool someBased = false;
    runTracked = false;
    for (const ZExpressionDataDependencyInfo& dependency : mDataDependencies) {
        if (dependency.mDataSetID != ZData::NullSetID)
            continue;
        ZData::IDataMeasurement* m = MeasurementOf(dependency.mDataSourceID);
        // A chain that leads back here is not followed again.
        if (!m || m == static_cast<const ZData::IDataMeasurement*>(this))
            continue;
        // The nested question passes false, so a dependent calculation answers from its cached
        // flags. The search thus goes one level deep and cannot circle through calculations that
        // refer to each other.
        bool ignored = false;
        const bool based = MeasurementBasedOnUED(m, false, ignored);
        const bool tracks = m->DataSetsTrackRuns();
        if (tracks)
            runTracked = true;
        // Sources with at most one set that do not follow runs are left out of the verdict, since
        // they fit any set. A run-tracked UED source beside a single-set sensor source therefore
        // still gives true.
        if (tracks || m->GetNumberOfDataSets(ZData::DataSetFilter::AllSets) > 1)
            allBased = allBased && based;
        if (anyBased && based)
            someBased = true;
    }
    return allBased || someBased;
}

// One reference is taken per dependency entry, so a sensor that is named twice is counted twice.
void ZCalculationMeasurement::ReferenceSensorMeasurementDependencies()
{
    for (const ZExpressionDataDependencyInfo& dependency : mDataDependencies) {
        ZData::IDataMeasurement* m = MeasurementOf(dependency.mDataSourceID);
        if (m && m->GetDataSourceType() == SourceType::SensorMeasurement)
            m->AddMeasurementReference();
    }
}

// Walks the current list to give the references back, so it has to run before mDataDependencies is
// replaced; otherwise the counts would not balance.
void ZCalculationMeasurement::UnreferenceSensorMeasurementDependencies()
{
    for (const ZExpressionDataDependencyInfo& dependency : mDataDependencies) {
        ZData::IDataMeasurement* m = MeasurementOf(dependency.mDataSourceID);
        if (m && m->GetDataSourceType() == SourceType::SensorMeasurement)
            m->RemoveMeasurementReference();
    }
}

// Run-tracking test over the dependencies for the calculation's owners; nothing asks it today.
bool ZCalculationMeasurement::DetermineIfCalculationDataSetsTrackRuns(bool /*flag*/)
{
    // One source with several sets that do not follow runs decides the answer at once, even after
    // a run-tracked one was seen. With no run-tracked source the result is false.
    bool anyTracks = false;
    for (const ZExpressionDataDependencyInfo& dependency : mDataDependencies) {
        if (dependency.mDataSetID != ZData::NullSetID)
            continue;
        ZData::IDataMeasurement* m = MeasurementOf(dependency.mDataSourceID);
        if (!m)
            continue;
        if (m->DataSetsTrackRuns())
            anyTracks = true;
        else if (m->GetNumberOfDataSets(ZData::DataSetFilter::AllSets) >= 2)
            return false;
    }
    return anyTracks;
}

// Works per data set, from the bundle prepared for it, and falls back to 1 when the set has no
// processing entry or no bundle.
int ZCalculationMeasurement::DetermineNaturalIndependentVariableType(const ExperimentUID& dataSetID)
{
    auto entry = mProcessingInfo.constFind(dataSetID);
    if (entry == mProcessingInfo.constEnd())
        return 1;
    if (GetDataGroup() == DataGroup::Model)
        return mNaturalIndependentVariableType;
    ZData::IDataBundlenD* bundle = entry->mBundle;
    if (!bundle)
        return 1;
    int timeMeasurements = 0;
    int asked = 0;
    for (int i = 0; i < mDataDependencies.size(); ++i) {
        const ZExpressionDataDependencyInfo& dependency = mDataDependencies.at(i);
        // The walk ends at the first entry without an input number or a resolvable source;
        // dependencies after it are not asked.
        if (dependency.mInputIndex < 0)
            break;
        ZData::IDataMeasurement* m =
            MeasurementOf(bundle->GetDataTokenForInput(unsigned(dependency.mInputIndex)).GetDataSourceID());
        if (!m)
            break;
        ++asked;
        // The set to ask about is chosen in three steps: the one named in the expression, then the
        // single set recorded by the analysis, and finally the set with the id being computed.
        ExperimentUID set = dependency.mDataSetID;
        if (set == ZData::NullSetID && i < mDependencyDataSetIDs.size())
            set = mDependencyDataSetIDs.at(i);
        if (set == ZData::NullSetID)
            set = dataSetID;
        ExperimentUID source;
        const int type = m->GetNaturalIndependentVariableType(set, source);
        // A type other than 1 from an ordinary source settles the answer immediately, while a time
        // measurement is merely counted.
        if (type != 1) {
            if (m->GetDataSourceType() == SourceType::TimeMeasurement)
                ++timeMeasurements;
            else
                return type;
        }
    }
    // Gives 2 only if every source asked was a time measurement with a type other than 1. Two of
    // them out of two give 2; one out of two, or none asked at all, gives 1.
    return asked > 0 && timeMeasurements == asked ? 2 : 1;
}

ZCalculationMeasurement::IndependentType ZCalculationMeasurement::GetIndependentVariableType() const
{
    // Timer mode overrides the analysed type. The two getters for the natural type that fill in a
    // source do the same and report a null one.
    return IndependentType(mTimerMode ? 2 : mIndependentVariableType);
}

ZCalculationMeasurement::IndependentType ZCalculationMeasurement::GetNaturalIndependentVariableType() const
{
    ExperimentUID source;
    return GetNaturalIndependentVariableType(source);
}

ZCalculationMeasurement::IndependentType ZCalculationMeasurement::GetNaturalIndependentVariableType(
    ExperimentUID& source) const
{
    if (mTimerMode) {
        source = ZData::NullDataSourceID;
        return IndependentType(2);
    }
    source = mNaturalIndependentDataSourceID;
    return IndependentType(mNaturalIndependentVariableType);
}

ZCalculationMeasurement::IndependentType ZCalculationMeasurement::GetNaturalIndependentVariableType(
    const ExperimentUID& dataSetID, ExperimentUID& source) const
{
    if (mTimerMode) {
        source = ZData::NullDataSourceID;
        return IndependentType(2);
    }
    source = mNaturalIndependentDataSourceID;
    auto entry = mProcessingInfo.constFind(dataSetID);
    // A set without a processing entry yields 0, which differs from both values the analysis
    // assigns.
    return IndependentType(entry == mProcessingInfo.constEnd() ? 0 : entry->mNaturalIndependentVariableType);
}

// Read by the tests; the core never asks.
double ZCalculationMeasurement::GetSampleRate(const ExperimentUID& dataSetID) const
{
    // A set that has no processing entry reports a rate of 0.0.
    auto entry = mProcessingInfo.constFind(dataSetID);
    return entry == mProcessingInfo.constEnd() ? 0.0 : entry->mAligningSampleRate;
}

// Regular only if the expression cannot produce irregular steps and every dependency resolves and
// is regular. For a specific set both that set and its measurement must pass.
bool ZCalculationMeasurement::HasRegularInterval() const
{
    bool first = false;
    bool second = false;
    if (!mCalculationExpression || mCalculationExpression->MayHaveIrregularInterval(first, second))
        return false;
    for (const ZExpressionDataDependencyInfo& dependency : mDataDependencies) {
        ZData::IDataMeasurement* m = MeasurementOf(dependency.mDataSourceID);
        if (!m)
            return false;
        if (dependency.mDataSetID != ZData::NullSetID) {
            ZData::IDataInfo* info = m->GetDataInfo(dependency.mDataSetID);
            if (!info || !info->IndependentDataHasRegularInterval())
                return false;
        }
        if (!m->HasRegularInterval())
            return false;
    }
    return true;
}

// Read by the tests; the core never asks.
double ZCalculationMeasurement::GetRegularInterval() const
{
    // The coarsest dependency determines the interval: 0.1 and 0.5 give 0.5. A single source or
    // named set that cannot be resolved makes the whole result 0.0.
    double largest = 0.0;
    for (const ZExpressionDataDependencyInfo& dependency : mDataDependencies) {
        ZData::IDataMeasurement* m = MeasurementOf(dependency.mDataSourceID);
        if (!m)
            return 0.0;
        double interval = 0.0;
        if (dependency.mDataSetID == ZData::NullSetID) {
            interval = m->GetRegularInterval();
        } else {
            ZData::IDataInfo* info = m->GetDataInfo(dependency.mDataSetID);
            if (!info)
                return 0.0;
            interval = info->GetIndependentDataInterval();
        }
        largest = std::max(largest, interval);
    }
    return largest;
}

// Read by the tests; the core never asks.
bool ZCalculationMeasurement::IsStartValueOnInterval(const ExperimentUID& dataSetID) const
{
    bool first = false;
    bool second = false;
    if (!mCalculationExpression || mCalculationExpression->MayHaveIrregularInterval(first, second))
        return false;
    // An existing set answers for itself; before it exists, the dependencies are asked instead.
    if (ZData::IDataInfo* info = GetDataInfo(dataSetID))
        return info->IndependentDataHasRegularInterval();
    return HasRegularInterval();
}

// The calculation's own sets are searched first, then those of the dependencies in order. The
// index is set only for a hit in a dependency, so -1 means either an own set or nothing found.
unsigned int ZCalculationMeasurement::GetGroupNumberFromDataSet(const ExperimentUID& dataSetID,
                                                                int& dependencyIndex) const
{
    dependencyIndex = -1;
    if (ZData::IDataInfo* info = GetDataInfo(dataSetID))
        return info->GetDataGroupNumber();
    for (int i = 0; i < mDataDependencies.size(); ++i) {
        ZData::IDataMeasurement* m = MeasurementOf(mDataDependencies.at(i).mDataSourceID);
        if (!m)
            continue;
        if (ZData::IDataInfo* info = m->GetDataInfo(dataSetID)) {
            dependencyIndex = i;
            return info->GetDataGroupNumber();
        }
    }
    return 0;
}

ZData::DataError::Enum ZCalculationMeasurement::GetDataSetValue(const ExperimentUID& dataSourceID,
                                                                const ExperimentUID& dataSetID, bool useDataSetAsIs,
                                                                ZData::UnitType::Enum unit, unsigned int index,
                                                                ZDataValue& value) const
{
    ZData::IDataMeasurement* m = MeasurementOf(dataSourceID);
    if (!m)
        return ZData::DataError::NoDataConnection;
    // For a trial parameter used in another kind of calculation, the id of the computed set is not
    // one of the parameter's own. It is translated from set to run number, to trial number, to
    // trial id, unless the caller asks for the set as it is.
    ExperimentUID set = dataSetID;
    if (!useDataSetAsIs && GetDataSourceType() != SourceType::TrialParameterCalculation
        && SourceType::IsTrialParameterDataSource(m->GetDataSourceType())) {
        // The run's own trial, whatever its number.
        if (ZData::IDataParameterControl* control = ZData::DataParameterControl()) {
            const unsigned int run = control->GetCorrespondingRunNumber(dataSetID);
            set = control->GetTrialID(control->GetCorrespondingTrialNumberForRunNumber(run));
        }
    }
    ZData::IDataRead* read = m->GetData(set);
    if (!read)
        return ZData::DataError::NoDataConnection;
    const ZData::DataError::Enum error = read->GetDataAtIndex(index, value);
    if (error != ZData::DataError::NoError)
        return error;
    // The stored value is in the measurement's base unit, so it is converted in place when the
    // caller wants another one. A read error returns before this step.
    if (m->GetBaseUnit() != unit) {
        ZUnitConverter converter;
        converter.SetInUnit(m->GetBaseUnit());
        converter.SetOutUnit(unit);
        converter.ConvertDataValueOut(value);
    }
    return ZData::DataError::NoError;
}
