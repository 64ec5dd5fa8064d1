/*
 * Declares a measurement that computes its data sets from an expression, together with the small
 * records it keeps for them. The expression's dependencies are listed in mDataDependencies, and a
 * data set being computed has an entry in mProcessingInfo that pairs a bundle with a thread. News
 * from the sources arrives through the Notify overrides, changes in a bundle through
 * OnBundleDataChanged, and written work orders through OnWorkOrderCompleted. These groups of
 * methods share the protected fields, which a range of inline getters exposes for reading. A
 * release has to end the threads before it gives up the bundles and dependency lists.
 */
#pragma once

#include "Bundles/IDataBundleOwner.h"
#include "Calculations/ICalculationThreadOwner.h"
#include "Enumerations/ZDataNotifications.h"
#include "Model/ZExpressionDataDependencyInfo.h"
#include "Repository/ICalculationMeasurement.h"
#include "Sources/IDataControl.h"
#include "Sources/ZDataAssociationContainer.h"
#include "Sources/ZDataMeasurementInterfaceOf.h"
#include "Sources/ZPendingActionItem.h"

#include <QList>
#include <QMap>
#include <QString>

#include <vector>

// Forward declarations are enough because this header uses these types only through pointers and
// references; code that deletes them or calls their members needs the full headers.
class IDataStorage;
class ZCalculationThread;
class ZDataAssociation;
class ZDataSetTransactionRecord;

namespace ZData {
class IDataBundle;
class ZBundleDataChangedEventArgs;
class ZInputUnitChangedEventArgs;
} // namespace ZData

namespace ZCalculationSupport {
class ZExpressionChangedEventArgs;
}

namespace ZData {
class IDataBundle;
class ZBundleDataChangedEventArgs;
} // namespace ZData

// One calculated data set to compute.
struct DataSetInfo
{
    ExperimentUID mDataSetID;
    // Set ID, group and group number are the same three values, in the same order, that
    // CanComputeDataSet and StartComputingDataSet take.
    ZData::DataParameter::DataGroup::Enum mDataGroup = ZData::DataParameter::DataGroup::None;
    quint32 mGroupNumber = 0;
};

// The calculation bundle and thread of one calculated data set.
struct CalculationProcessingInfo
{
    // The struct has no destructor, so copying it copies two plain pointers and dropping a map
    // entry frees nothing. Use ReleaseCalculationProcessingInfo to remove an entry; a bare erase
    // would leak the thread.
    ZData::IDataBundlenD* mBundle = nullptr;
    // Deleting the thread waits for its worker, so this pointer goes before mBundle is released.
    // It may be null, and readers test it.
    ZCalculationThread* mThread = nullptr;
    int mNaturalIndependentVariableType = 0;
    double mAligningSampleRate = 0.0;
};

// Stored data sets removed with their expression, and the edits of evaluated
// ones to replay once they are computed again.
struct NonEvaluatedDataSetsRecord
{
    // Has to be spelled out, because declaring the copy constructor below stops the language from
    // supplying a default constructor.
    NonEvaluatedDataSetsRecord() = default;
    // Copying is barred because the destructor deletes the map's values, and two copies would
    // delete the same pointers twice. The deleted copy operations also leave the type without a
    // move, which is why records are kept by pointer in mRemovedNonEvaluatedDataSets.
    NonEvaluatedDataSetsRecord(const NonEvaluatedDataSetsRecord&) = delete;
    NonEvaluatedDataSetsRecord& operator=(const NonEvaluatedDataSetsRecord&) = delete;
    ~NonEvaluatedDataSetsRecord();

    QList<ExperimentUID> mDataSetIDs;
    // Owns its values: a transaction record taken out for use must leave the map as well, or the
    // destructor deletes it a second time.
    QMap<ExperimentUID, ZDataSetTransactionRecord*> mTransactionRecords;
};

// What a queued start or recovery of a data set to compute carries.
class ZPendingCreateAndComputeDataSetAction : public ZEventArgs
{
public:
    ExperimentUID mDataSetID;
    // Held as an int, which does not convert back to the enumeration by itself; it needs a cast
    // before it can be passed as a group to StartComputingDataSet or RecoverDataSetToCompute.
    int mDataGroup = 0;
    unsigned int mGroupNumber = 0;
    // Part of the item's identity: a start and a recovery of the same data set are different items
    // for PendingActionItemsAreEqual, whereas a difference in mRevalidate or mMarkCollecting goes
    // unnoticed there.
    bool mRecover = false;
    bool mRevalidate = false;
    bool mMarkCollecting = false;
};

// A data measurement whose data sets a calculation expression computes: one
// data set per run, trial or user-entered data set of what the expression
// reads, each with its own calculation bundle and calculation thread. Only
// this measurement's thread writes the data sets.
//
// The operations of the data-set choice, bundles, dependency notifications
// and persistence are added by the files of those topics.
class ZCalculationMeasurement
    : public ZDataMeasurementInterfaceOf<ZDataMeasurement, ZData::ICalculationMeasurement>,
      public ZData::IDataControl,
      public ZDataAssociationContainer,
      public ZData::IDataBundleOwner,
      public ICalculationThreadOwner
{
public:
    // Kinds of calculated data set as saved.
    enum CalcDataType { Evaluated = 0, EvaluatedWithTransactions = 1, Stored = 2, Prediction = 3 };
    // Pending-action kinds of this class.
    static constexpr int kRecoverDataSetToCompute = 3;
    // Items of kind 3 and 4 must carry a ZPendingCreateAndComputeDataSetAction, because
    // PendingActionItemsAreEqual casts their arguments to it and calls them unequal when the cast
    // fails. Other kinds go to the base class, so a new kind here must not reuse a number the base
    // class compares itself.
    static constexpr int kStartComputingDataSet = 4;

    explicit ZCalculationMeasurement(const ExperimentUID& id);
    // Can block, since deleting the calculation threads waits for their workers. It also raises
    // SourceDeletedEvent with this object as sender, so a listener must not keep the reference it
    // receives.
    ~ZCalculationMeasurement() override;

    // Read by the tests; the core never asks.
    static QString GetModelDataSetDefaultName() { return sModelDataSetDefaultName; }
    // The name is static, so setting it through one measurement changes it for the whole class.
    static void SetModelDataSetDefaultName(const QString& name) { sModelDataSetDefaultName = name; }
    // Read by the tests; the core never asks.
    static QString GetSetDataSetDefaultName() { return sSetDataSetDefaultName; }
    static void SetSetDataSetDefaultName(const QString& name) { sSetDataSetDefaultName = name; }
    // Part of the operations this class offers; only the tests call it today.
    static unsigned int GetPreviewWindowSize() { return sPreviewWindowSize; }

    // ---- ICommonCalculationSource ----
    ZCalculationSupport::ICalculationExpression* GetCalculationExpression() override { return mCalculationExpression; }
    // Raises the type-changing event with this measurement's type first and the type of the source
    // named by id second. An ID the repository does not know raises nothing.
    void NotifyCalculationMorphing(const ExperimentUID& id, bool flag) override;
    void NotifyExpressionTextChanged() override;
    // Used by the tests; nothing in the core calls it.
    void SetCalculationSourceFlag(bool flag) override { mCommonCalculationFlag = flag; }
    bool GetCalculationSourceFlag() const override { return mCommonCalculationFlag; }

    // ---- ICalculationMeasurement ----
    void AbortExpressionEvaluation() override;
    void ShowBundleDiagram(IDiagramScene* scene) const override;
    // Appends to the list without clearing it and skips tokens already there, so one list can
    // collect from several calls; the recursion into other calculations relies on this. A formula
    // that reads the same source twice gives one token.
    void GetCalculationDependecyTokens(bool recurse, bool sensorsOnly, QList<ZDataToken>& tokens) const override;
    // Part of the operations this class offers; only the tests call it today.
    void AddCalculationReference() override;
    // The count before the call.
    // Part of the operations this class offers; only the tests call it today.
    int RemoveCalculationReference() override;

    // ---- IDataBundleOwner ----
    // Part of the operations this class offers; only the tests call it today.
    QString GetBundleOwnerDescription() const override;
    void* GetBundleOwnerContext() const override { return nullptr; }
    // Refuses a replacement whatever the IDs and the flag are; a subclass that can follow a
    // swapped source has to override this.
    bool AcceptDataSourceReplacement(const ExperimentUID&, const ExperimentUID&, bool) override { return false; }

    // ---- ZDataAssociationContainer: unit changes need no reaction ----
    void NotifyBaseUnitChanged(ZDataAssociation&, ZData::ZUnitChangedEventArgs&) override {}
    void NotifyDefaultUnitChanged(ZDataAssociation&, ZData::ZUnitChangedEventArgs&) override {}

    // ---- ICalculationThreadOwner ----
    bool OnWorkOrderCompleted(ZData::IDataBundlenD* bundle, ZDataSet* dataSet, ZData::ZDataIndex startIndex,
                              ZData::ZDataIndex endIndex) override;

    // ---- the class's own, overridden by the data-parameter calculations ----
    virtual void OpenParameterReferenceDataSet(QDomElement&, bool) {}
    // The defaults around here suit a plain calculation: questions are answered with no and the
    // hooks do nothing, so a subclass overrides just the ones it needs.
    virtual bool IsTrialParameterCalculationFollowingRunData() { return false; }
    virtual bool PrefersUsingTrialDataSets(ZData::IDataMeasurement*) { return false; }
    virtual ZData::DataSetFilter::Enum GetPreferredDependencyDataSetFilter(ZData::IDataMeasurement* measurement);
    virtual void OnCalculationDataBundleCompleted(ZData::IDataBundlenD*, const ExperimentUID&) {}

    // ---- fixed answers and measurement queries ----
    ZData::DataSourceType::Enum GetDataSourceType() const override
    {
        return ZData::DataSourceType::CalculationMeasurement;
    }
    int GetSourceFamily() const override { return 1; }
    ZData::DataType::Enum GetDataType() const override { return ZData::DataType::Numeric; }
    bool IsUserDefined() const override { return false; }
    bool CanSetCustomUnit() const override { return true; }
    bool CanSetGenericType() const override { return true; }
    bool CanSetBaseUnit() const override { return true; }
    bool IsComputedSource() const override { return true; }
    // Read by the tests; the core never asks.
    bool IsAuxiliaryMeasurement() const override { return false; }
    // Returns the stored flag, which is true from construction on, so data sets are reported as
    // tracking runs until something sets the flag to false.
    bool DataSetsTrackRuns() const override { return mDataSetsTrackRuns; }
    // Part of the operations this class offers; only the tests call it today.
    bool IsSensorBased() const { return mSensorBased; }
    bool IsDiscreteData() const override;
    // The same constant for each calculation, not derived from the resolution of the inputs.
    double GetResolution() const override { return ZData::MaxMeasurementResolution; }
    bool ExpectsOneValuePerDataSet() const override;
    bool IsTimerBased(bool& flag) const override;
    // Returns this same object seen through its IDataControl base, so it lives exactly as long as
    // the measurement and is not the caller's to delete. With several base classes its address can
    // differ from that of the measurement; go back with a proper cast, never by reinterpreting the
    // pointer.
    ZData::IDataControl* GetDataControl() { return this; }
    bool PendingActionItemsAreEqual(ZPendingActionItem* a, ZPendingActionItem* b) const override;

    // ---- dependency analysis and the queries answered from it ----
    void AnalyzeExpressionDependencies();
    IndependentType GetIndependentVariableType() const override;
    IndependentType GetNaturalIndependentVariableType() const override;
    IndependentType GetNaturalIndependentVariableType(ExperimentUID& source) const;
    IndependentType GetNaturalIndependentVariableType(const ExperimentUID& dataSetID,
                                                      ExperimentUID& source) const override;
    int DetermineNaturalIndependentVariableType(const ExperimentUID& dataSetID);
    bool DetermineIfCalculationDataSetsTrackRuns(bool flag);
    bool HasRegularInterval() const override;
    double GetRegularInterval() const override;
    bool IsStartValueOnInterval(const ExperimentUID& dataSetID) const override;
    double GetSampleRate(const ExperimentUID& dataSetID) const override;
    unsigned int GetGroupNumberFromDataSet(const ExperimentUID& dataSetID, int& dependencyIndex) const;
    // The value travels through the last argument and the return carries the error code, so check
    // the code before using the value.
    ZData::DataError::Enum GetDataSetValue(const ExperimentUID& dataSourceID, const ExperimentUID& dataSetID,
                                           bool useDataSetAsIs, ZData::UnitType::Enum unit, unsigned int index,
                                           ZDataValue& value) const;
    bool IsTrialParameterDependencyForNonTrialParameterCalculation(ZData::IDataMeasurement* measurement) const;
    // Whether the calculation reads user-entered data; runTracked tells whether some dependency tracks runs.
    bool CalculationBasedOnUED(bool anyBased, bool analyse, bool& runTracked) const;
    bool MeasurementBasedOnUED(ZData::IDataMeasurement* measurement, bool flag, bool& tracksRuns) const;
    void ReferenceSensorMeasurementDependencies();
    // The release calls this before it clears mDataDependencies, the list that holds the source
    // IDs of the dependencies. Keep that order when changing the release.
    void UnreferenceSensorMeasurementDependencies();

    // The end of a chain of single dependencies: a model range, or where the chain stops.
    ExperimentUID FindModelRangeDependency(const ExperimentUID& id) const;

    // ---- calculation bundles and threads ----
    void ReleaseCalculationProcessingInfo(const ExperimentUID& id);
    // Leaves mProcessingInfo empty and returns only after the workers have ended, so it can take a
    // while when several data sets are being computed.
    void ReleaseAllCalculationProcessingInfo();
    void ReleaseAllCalculationProcessingInfoAndDependencies(bool removeAssociations, bool keepDataSetEvents);
    // The thread of the current data set writing an order of the switch from pre-start mode.
    bool _IsSwitchingFromPreStartMode() const override;

    // ---- read by tests and the sister topics ----
    const QList<ZExpressionDataDependencyInfo>& GetDataDependencies() const { return mDataDependencies; }
    // Read by the tests; the core never asks.
    const QList<ExperimentUID>& GetDependencyDataSetIDs() const { return mDependencyDataSetIDs; }
    int GetMasterDependencyIndex() const { return mMasterDependencyIndex; }
    int GetInputCount() const { return mInputCount; }
    int GetIndependentInputIndex() const { return mIndependentInputIndex; }
    // Is -1 when there is no such dependency, which is the case after construction and again after
    // the dependencies are released; test for it before using the value as an index.
    int GetIndependentDataDependencyIndex() const { return mIndependentDataDependencyIndex; }
    int GetAlignmentMode() const { return mAlignmentMode; }
    // Read by the tests; the core never asks.
    int GetDataAssociationCount() const { return mDataAssociationCount; }
    // Hands out the list itself, not a copy. Adding or removing associations can invalidate
    // iterators into it, so copy the vector before a loop whose body may do either.
    const std::vector<ZDataAssociation*>& GetDataAssociations() const { return mDataAssociations; }
    bool IsUEDAligned() const { return mUEDAligned; }
    bool IsRunAlignedNonRunTrackedUED() const { return mRunAlignedNonRunTrackedUED; }
    bool IsReferenced() const { return mIsReferenced; }
    int GetCalculationReferenceCount() const { return mCalculationReferenceCount; }

    // ---- binding the expression and recomputing ----
    void SetCalculationExpression(ZCalculationSupport::ICalculationExpression* expression, bool recompute,
                                  bool keepDataSetEvents) override;
    void ReevaluateExpression(bool keepDataSetEvents) override;
    // Part of the operations this class offers; only the tests call it today.
    void NotifyDepenciesChanged() override;
    // The destructor unsubscribes with a delegate naming this object and this method. Renaming the
    // method or changing its two argument types means changing the delegate there and wherever it
    // is subscribed.
    void OnExpressionChanged(ZCalculationSupport::ICalculationExpression& expression,
                             ZCalculationSupport::ZExpressionChangedEventArgs& args);
    void RecomputeCalculations(bool keepDataSetEvents);
    void RevalidateExpression();
    // Recomputes the hidden calculations (smoothing, filters) the expression reads.
    void ReevaluateInternalDependencies(bool keepDataSetEvents);
    // The model data set over the range of the model-range source the expression reads.
    bool ConstructModelDataSet(const ExperimentUID& id);
    void SetCustomUnit(const QString& text, bool callerFlag) override;
    void SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum type, ZData::UnitType::Enum unit,
                                   bool setDefaultToo, bool callerFlag) override;
    void SetGenericTypeAndCustomUnit(ZData::GenericMeasurementType::Enum type, const QString& text,
                                     bool callerFlag) override;
    void NotifyPendingAction(ZPendingActionItem* item) override;
    void SetTearDownBegun() override;
    void RaiseDataSetRemovedEvent(ZData::ZDataSetDeletedEventArgs& args) override;

    // ---- calculation bundles and work orders ----
    // Longest index range of one work order.
    static constexpr unsigned int kMaxWorkOrderSpan = 500000;
    // The number of arguments alone picks between this and the shorter form below. Leaving one out
    // still compiles: a call with id, 3 and true binds to the shorter form, where the 3 meant as a
    // group number becomes complete = true.
    bool PrepareCalculationDataBundle(const ExperimentUID& id, unsigned int groupNumber, bool complete,
                                      bool immediate);
    bool PrepareCalculationDataBundle(const ExperimentUID& id, bool complete, bool immediate);
    bool CompleteCalculationDataBundle(ZData::IDataBundlenD* bundle, const ExperimentUID& id);
    bool ShouldProcessImmediately(const ExperimentUID& id) const;
    ZData::IDataBundlenD* GetExistingBundle() const;
    ZDataSet* GetDataSetFromBundle(ZData::IDataBundle* bundle) const;
    void OnBundleDataChanged(ZData::IDataBundle& bundle, ZData::ZBundleDataChangedEventArgs& args);
    void HandleDataSetDataChanged(ZDataSet* set, bool switchingFromPreStartMode,
                                  ZData::ZBundleDataChangedEventArgs& args);
    void ConstructDataValueVectorIfNecessary(const ExperimentUID& id, QVector<ZDataValue>& values) const;
    unsigned int GetAdjustedStartAndEndIndices(ZDataSet* set, ZData::ZBundleDataChangedEventArgs& args,
                                               unsigned int& end) const;
    bool GetAdjustedIndicesBasedOnSpan(unsigned int start, unsigned int end, unsigned int size,
                                       unsigned int& newStart, unsigned int& newEnd) const;
    void SendWorkOrder(ZCalculationThread* thread, ZData::DataValueChangeAction::Enum action, unsigned int start,
                       unsigned int end, bool switchingFromPreStartMode);
    void OnInputBaseUnitChanged(ZData::IDataBundle& bundle, ZData::ZInputUnitChangedEventArgs& args);
    void OnMeasurementIndependentVariableTypeChanged(ZData::IDataMeasurement& measurement,
                                                     ZData::ZIndependentVariableTypeChangedEventArgs& args);
    bool RecomputeDataSet(const ExperimentUID& id, bool correctStorage);
    ZData::IDataBundlenD* GetDataBundle(const ExperimentUID& id) const;
    ZCalculationThread* GetCalculationThread(const ExperimentUID& id) const;

    // ---- what the dependencies' data sets, trials, sources and frames tell ----
    void NotifyDataSetAdded(ZDataAssociation& association, ZData::ZDataSetAddedEventArgs& args) override;
    void NotifyDataSetDeleted(ZDataAssociation& association, ZData::ZDataSetDeletedEventArgs& args) override;
    void NotifyDataSetUndeleted(ZDataAssociation& association, ZData::ZDataSetUndeletedEventArgs& args) override;
    void NotifyDataSetReplaced(ZDataAssociation& association, ZData::ZDataSetAddedEventArgs& args) override;
    void NotifyDataSetsTrackRunsChanged(ZDataAssociation& association,
                                        ZData::ZDataSetsTrackRunsChangedEventArgs& args) override;
    void NotifyDataSetSingletonValueChanged(ZDataAssociation& association,
                                            ZData::ZDataSetSingletonValueChangedEventArgs& args) override;
    void NotifyTrialAdded(ZDataAssociation& association, ZData::TrialEventArgs& args) override;
    void NotifyTrialDeleted(ZDataAssociation& association, ZData::TrialEventArgs& args) override;
    void NotifyTrialUndeleted(ZDataAssociation& association, ZData::TrialEventArgs& args) override;
    void NotifyDataSourceDeleted(ZDataAssociation& association, ZData::ZDataSourceDeletedEventArgs& args) override;
    void NotifyDataSourceUndeleted(ZDataAssociation& association, ZData::ZDataSourceUndeletedEventArgs& args) override;
    void NotifyDataChanged(ZDataAssociation& association, ZDataSet& set, ZData::ZDataChangedEventArgs& args) override;
    // Unlike its neighbours this one has an empty body: the clearing of an input data set causes
    // no reaction through this call.
    void NotifyDataSetCleared(ZDataAssociation&, ZDataSet&, ZData::ZDataChangedEventArgs&) override {}
    void NotifyFrameStarted(ZDataAssociation& association, ZDataSet& set) override;
    void NotifyFrameEnded(ZDataAssociation& association, ZDataSet& set) override;
    // Not const although it reads like a question, so it may change the measurement as well as the
    // two reference arguments. Do not call it as a mere test without looking at what it records.
    bool CanComputeDataSet(const ExperimentUID& id, ZData::DataParameter::DataGroup::Enum group,
                           unsigned int groupNumber, int& missing, ExperimentUID& computeID);
    bool NonRunTrackedDependencyTransitionedToNDataSets(ZData::IDataMeasurement* measurement, int index,
                                                        int count) const;
    void TransitionToAlignNonRunTrackedUED();
    ExperimentUID ConstructNewDependencyDataSetIDMapEntry(ZData::DataParameter::DataGroup::Enum group,
                                                          unsigned int groupNumber);
    bool HandleUEDAlignedNonRunTrackedUEDDataSetAdded(int index, ZData::ZDataSetAddedEventArgs& args);
    void HandleRunAlignedNonRunTrackedUEDDataSetAdded(int index, ZData::ZDataSetAddedEventArgs& args);
    bool HandleRunAlignedNonRunTrackedUEDDataSetDeleted(int index, ZData::ZDataSetDeletedEventArgs& args);
    ZDataSet* GetAssociatedDataSet(ZDataAssociation& association, ZData::IDataInfo* info) const;
    void RecomputeDataSets();
    void HandleDataSetSingletonValueChanged(const ExperimentUID& id);
    // The release of the dependencies calls this unless its keepDataSetEvents argument is true, so
    // a caller that passes true keeps the connections and remains responsible for them.
    void ReleaseDataSetEvents();
    void RestoreDataSetEvents(ZDataSet* set);
    void AddEvaluatedDataSetToList(ZDataSet* set);
    void RecoverEvaluatedDataSet(const ExperimentUID& id);
    virtual void HandleInvalidatedExpression();
    // Does nothing at this level; it exists for subclasses to override.
    virtual void InvalidateAllDataSets() {}
    // Read by the tests; the core never asks.
    const QMap<ExperimentUID, QList<ExperimentUID>>& GetDependencyDataSetIDMap() const
    {
        // A reference to the live map: releasing the dependencies clears it, and a caller still
        // holding the reference then sees it empty.
        return mDependencyDataSetIDMap;
    }
    // Read by the tests; the core never asks.
    const QList<DataSetInfo>& GetDataSetInfoListWanted() const { return mDataSetInfoList; }

    // ---- calculated data sets: creation, removal and collection ----
    int RemoveAllDataSets() override;
    // Shares its name with the override above. A subclass that redefines just one of the two hides
    // the other for calls made through the subclass type, unless it brings the name in with a
    // using declaration.
    virtual int RemoveAllDataSets(bool flag);
    void RemoveAllDataSetsEx(const ExperimentUID& keep);
    void ClearAllDataSets(bool stopThreads);
    // Group number comes before group here and in CreateDataSet, the reverse of
    // StartComputingDataSet and RecoverDataSetToCompute. Check the order when passing values on
    // from one to the other.
    void _CreateDataSet(const ExperimentUID& id, unsigned int groupNumber, ZData::DataParameter::DataGroup::Enum group,
                        unsigned int storageHint, double, bool, bool name);
    void DeleteEvaluatedDataSetFromList(const ExperimentUID& id, bool flag);
    bool StartComputingDataSet(const ExperimentUID& id, ZData::DataParameter::DataGroup::Enum group,
                               unsigned int groupNumber, bool markCollecting);
    void RecoverDataSetToCompute(const ExperimentUID& id, ZData::DataParameter::DataGroup::Enum group,
                                 unsigned int groupNumber);
    int CreateDataSet(const ExperimentUID& id, unsigned int groupNumber, DataGroup group, unsigned int storageHint,
                      double, bool) override;
    int RemoveDataSet(const ExperimentUID& id) override;
    void StartCollectingData(const ExperimentUID& id, DataGroup group, unsigned int groupNumber,
                             ZData::RecordingMode::Enum mode, double, bool, double, bool markCollecting) override;
    // Empty, so a resumed recording causes no step here, whatever the data set or mode.
    void ResumeCollectingData(const ExperimentUID&, ZData::RecordingMode::Enum) override {}
    void StartKeepingData(double, double, ZData::RecordingMode::Enum mode, double) override;
    void StopCollectingData(double stopTime) override;
    void StartCollectingRemoteData(const ExperimentUID& id, DataGroup group, unsigned int groupNumber,
                                   ZData::RecordingMode::Enum mode) override;
    void StopCollectinRemoteData() override;
    void DeleteDataSet(const ExperimentUID& id, bool keep) override;
    // Calculated data sets are computed again instead.
    void RecoverDataSet(const ExperimentUID&) override {}
    ExperimentUID AddSpecialDataSet(DataGroup group, unsigned int number, const ExperimentUID& id, const QString& name,
                                    IndependentType type, bool readOnly, IDataStorage* independent,
                                    IDataStorage* dependent, double zeroOffset) override;
    // The ID is a non-const reference, unlike in the other creating methods: a temporary cannot be
    // passed, and the caller's variable may hold a different ID afterwards.
    void CreatePredictionDataSet(ExperimentUID& id, const QString& name, unsigned int number,
                                 IndependentType type) override;
    void OnManualSamplingTargetsChanged(ZData::IRepository&, const ZData::ManualSamplingTargetsChangedEventArgs&);
    // Offered with the measurement's interface; the calculator follows renames itself.
    void OnDataSetNameChanged(ZData::IDataInfo& info, ZData::ZDataSetNameChangedEventArgs& args);
    ZData::BufferStorageType::Enum GetBufferStorageType() const override { return ZData::BufferStorageType::Numeric; }

    // ---- choosing and preparing the calculated data sets ----
    void IdentifyOldDataSetsToCompute(bool keepExisting);
    void PrepareDataSetsForComputation(bool removeFlag, bool checkEvaluated);
    bool RestoreOrCreateDataSet(const DataSetInfo& info, bool& existed);
    void RemoveOldDataSet(const ExperimentUID& id, bool removeFlag);
    void NameDataSet(ZDataSet* set, const ExperimentUID& id, bool);
    bool ConstructFiniteDataSet();
    // Takes the bounds of the range directly, where the overload declared earlier takes the ID of
    // a source.
    bool ConstructModelDataSet(double minimum, double maximum);
    // The ID is passed by value, so a change made to it inside does not reach the caller.
    bool PrepareOneDataSet(ExperimentUID id, IDataStorage* independent, IDataStorage* dependent);
    bool GetUnassociatedDataSetID(ExperimentUID& id) const;
    bool GetDependencyDataSetID(ExperimentUID& dataSourceID, ExperimentUID& dataSetID);
    bool IsDataSetEvaluated(const ExperimentUID& id, bool defaultValue) const;
    // Writes to the caller's list and, being const, cannot assign mDataSetInfoList by itself; the
    // caller decides where the result goes. It is virtual so that a subclass can choose other data
    // sets.
    virtual void GetDataSetInfoList(QList<DataSetInfo>& list) const;
    bool SpecifiedMeasurementDataSetsExist() const;
    bool AllDependenciesEffectivelyHaveSpecifiedRuns() const;
    int FindRunTrackedDependencyIndex() const;
    int FindNonSingleSetDependencyIndex() const;
    void ConstructTrialDataSetIDList(QList<ExperimentUID>& ids) const;
    // The dependent storage comes before the independent one here, while PrepareOneDataSet and
    // AddSpecialDataSet take the independent one first. The types are the same, so swapped
    // arguments compile without a warning and would exchange the two columns.
    int _CreateStorage(const ExperimentUID& id, unsigned int capacity, IDataStorage** dependent,
                       IDataStorage** independent);
    int _CorrectStorage(ZDataSet* set, unsigned int capacity);
    bool DetermineUsesIntervalStorage(const ExperimentUID& id, double& interval);
    // Part of the operations this class offers; only the tests call it today.
    bool DetermineUsesIndexStorage(const ExperimentUID& id) const;
    ExperimentUID GetBestDataSetID(const ExperimentUID& dataSourceID) const;
    // This and the next two methods have identical signatures, so the compiler cannot catch a call
    // to the wrong one; match the choice to the kind of change being handled.
    void ModifyDataSetOverRange(ZDataSet* set, ZData::IDataBundlenD* bundle, unsigned int first, unsigned int last);
    void InsertDataSetOverRange(ZDataSet* set, ZData::IDataBundlenD* bundle, unsigned int first, unsigned int last);
    void AppendDataSetOverRange(ZDataSet* set, ZData::IDataBundlenD* bundle, unsigned int first, unsigned int last);

    // ---- runs and dependency data-set maps ----
    int FindCommonRuns(int index, QList<ExperimentUID>& runs) const;
    void GetDependencyDataSetIDList(ZData::IDataMeasurement* m, QList<ExperimentUID>& ids,
                                    ZData::DataSetFilter::Enum filter) const;
    void ConstructDataSetInfoAndDependencyDataSetIDMapForNRTUED(int index);
    void ConstructDataSetInfoAndDependencyDataSetIDMapForRunsAndNRTUED(int index);
    bool ConstructNewDependencyDataSetIDMapEntryWithRuns(const ExperimentUID& run,
                                                         ZData::DataParameter::DataGroup::Enum group,
                                                         unsigned int number);
    bool RecomputeDataRunWithNewDependencySet(const ExperimentUID& run, unsigned int number, int dependencyIndex,
                                              ExperimentUID newSet);
    void HandleRunAlignedNonRunTrackedUEDLastDataSetChanged(int dependencyIndex, ZData::IDataInfo* oldLast,
                                                            ZData::IDataInfo* newLast);
    void HandleRunAlignedNonRunTrackedUEDDataSetRecovered(int dependencyIndex, const ExperimentUID& id,
                                                          unsigned int number);
    bool FindCorrespondingUEDDataSetID(const ExperimentUID& dataSourceID, const ExperimentUID& calculatedID,
                                       unsigned int number, bool record, int dependencyIndex, ExperimentUID& found);
    bool CanComputeDataSetViaDependencyMap(const ExperimentUID& dependencySetID, int& missing,
                                           ExperimentUID& calculatedID);
    bool FindDependencyDataSetIDsKey(const ExperimentUID& setID, bool, ExperimentUID& key, int& index) const;
    bool SpecifiedDataSetDependencyExists(const ExperimentUID& setID, int& referencing, int& existing) const;
    // The dependency pins no data set and follows the calculated ones.
    bool FollowsRuns(int index) const;

    // ---- saving, opening, stored and edited data sets ----
    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;
    void OnDataValuesHaveChanged(ZDataSet& set, ZData::ZDataChangedEventArgs& args);
    bool RemoveNonEvaluatedDataSets(bool recoverable);
    bool RestoreNonEvaluatedDataSets();
    // Read by the tests; the core never asks.
    int GetCalcDataType(const ExperimentUID& id) const { return mCalcDataTypes.value(id, 0); }
    // Cleared together with the dependency maps on release, so read what is needed before
    // releasing the dependencies.
    const QMap<ExperimentUID, ExperimentUID>& GetLastUEDDataSetIDs() const { return mLastUEDDataSetIDs; }
    // False after construction and again after ReleaseNonEvaluatedDataSetRecords, which sets the
    // pointer back to null.
    bool HasRestoredTransactionRecords() const { return mRestoredTransactionRecords != nullptr; }
    int GetRemovedNonEvaluatedDataSetsDepth() const { return int(mRemovedNonEvaluatedDataSets.size()); }
    const ExperimentUID& GetPendingComputeDataSetID() const { return mPendingComputeDataSetID; }
    int GetPendingComputeMissingCount() const { return mPendingComputeMissingCount; }
    bool ManualSamplingTargetsChangedSeen() const { return mManualSamplingTargetsChanged; }

protected:
    // The counts and flags are references, so a caller can carry one set of them through
    // successive calls, one for each dependency. Give them their starting values before the first
    // call.
    void AnalyzeExpressionDependency(unsigned int index, ZData::IDataMeasurement* measurement,
                                     const ExperimentUID& dataSetID, int& multiSetCount, int& uedCount,
                                     bool& runTrackedFound, int& choiceCount, bool& allTimeIndependent,
                                     bool& allTimeNatural);
    void AnalyzeExpressionDependency(unsigned int index, const ExperimentUID& dataSourceID,
                                     const ExperimentUID& dataSetID, int& multiSetCount, int& uedCount,
                                     bool& runTrackedFound, int& choiceCount);
    void AddDataAssociation(const ExperimentUID& dataSourceID, const ExperimentUID& dataSetID);
    void RemoveAllDataAssociations();
    bool DetermineMasterDependencyIndexIfTrialParameterUsedForNonTrialParameterCalculation();
    // Both release methods call this after deleting the thread, as the worker may use the bundle
    // until then. They pass the entry's bundle without testing it, so the method has to accept
    // null.
    void ReleaseCalculationDataBundle(ZData::IDataBundlenD* bundle, const ExperimentUID& dataSetID);
    // Deletes the restored transaction records and the stack of removed stored sets.
    void ReleaseNonEvaluatedDataSetRecords();

    static QString sModelDataSetDefaultName;
    static QString sSetDataSetDefaultName;
    static unsigned int sPreviewWindowSize;

    int mIndependentVariableType = 2;
    int mNaturalIndependentVariableType = 2;
    // May be null, and the queries allow for it: the data then counts as discrete and not as one
    // value per data set. The destructor unsubscribes from the expression but does not delete it.
    ZCalculationSupport::ICalculationExpression* mCalculationExpression = nullptr;
    // Keyed by the ID of the calculated data set, as the lookup for the current data set shows.
    // Add an entry together with its bundle and thread, and remove it through the release methods,
    // since the map itself frees neither.
    QMap<ExperimentUID, CalculationProcessingInfo> mProcessingInfo;
    // Holds CalcDataType values as ints. A data set without an entry reads as 0 through
    // GetCalcDataType, which is Evaluated.
    QMap<ExperimentUID, int> mCalcDataTypes;
    // An entry names a source and, optionally, one of its data sets; NullSetID there means that no
    // particular set is pinned. Source IDs are looked up again at each use, because a source may
    // have left the repository since.
    QList<ZExpressionDataDependencyInfo> mDataDependencies;
    // Owned by this object; null means there are no restored records. Delete the old record before
    // assigning another, or it leaks.
    NonEvaluatedDataSetsRecord* mRestoredTransactionRecords = nullptr;
    // Used as a stack with its top at the back. The vector holds owning raw pointers and does not
    // delete them, so code that pops a record must delete it or pass it on.
    std::vector<NonEvaluatedDataSetsRecord*> mRemovedNonEvaluatedDataSets;
    ExperimentUID mNaturalIndependentDataSourceID = ZData::NullDataSourceID;
    QList<ExperimentUID> mDependencyDataSetIDs;
    QList<DataSetInfo> mDataSetInfoList;
    // Emptied on release along with mDependencyDataSetIDs, mDataSetInfoList and
    // mLastUEDDataSetIDs. These belong together: entries left in one of them would name data sets
    // the next expression may not read.
    QMap<ExperimentUID, QList<ExperimentUID>> mDependencyDataSetIDMap;
    QMap<ExperimentUID, ExperimentUID> mLastUEDDataSetIDs;
    int mMasterDependencyIndex = -1;
    int mIndependentInputIndex = -1;
    // Guards the release: only a value other than -1, with an expression present, makes the
    // release tell the expression to clear its dependency. It is then set back to -1, so a
    // repeated release does not clear twice.
    int mIndependentDataDependencyIndex = -1;
    int mInputCount = 0;
    int mAlignmentMode = 1;
    // Emptying it is optional in a release: RemoveAllDataAssociations runs only when
    // removeAssociations is true, so associations can outlast the dependency lists they were made
    // for.
    std::vector<ZDataAssociation*> mDataAssociations;
    ExperimentUID mPendingComputeDataSetID = ZData::NullSetID;
    int mPendingComputeDataGroup = 10;
    unsigned int mPendingComputeGroupNumber = 0;
    int mDataAssociationCount = 0;
    int mPendingComputeMissingCount = 0;
    int mCalculationReferenceCount = 0;
    bool mSensorBased = false;
    // Goes with mCalculationReferenceCount; change the two through AddCalculationReference and
    // RemoveCalculationReference, which keep them in step.
    bool mIsReferenced = false;
    bool mHasTimerBasedDependency = false;
    bool mTimerMode = false;
    // Plain storage for the flag's setter and getter; setting it triggers no recomputation or
    // event.
    bool mCommonCalculationFlag = false;
    bool mHasSensorMeasurementDependencies = false;
    bool mDataSetsTrackRuns = true;
    bool mDataSetsTrackTrials = false;
    bool mBasedOnRunTrackedUED = false;
    bool mUEDAligned = false;
    bool mRunAlignedNonRunTrackedUED = false;
    int mRunTrackedDependencyCount = 0;
    bool mManualSamplingTargetsChanged = false;
};
