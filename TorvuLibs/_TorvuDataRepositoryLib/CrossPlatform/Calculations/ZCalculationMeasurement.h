#pragma once

#include "Bundles/IDataBundleOwner.h"
#include "Calculations/ICalculationThreadOwner.h"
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

class ZCalculationThread;
class ZDataAssociation;
class ZDataSetTransactionRecord;

namespace ZCalculationSupport {
class ZExpressionChangedEventArgs;
}

// One calculated data set to compute.
struct DataSetInfo
{
    ExperimentUID mDataSetID;
    ZData::DataParameter::DataGroup::Enum mDataGroup = ZData::DataParameter::DataGroup::None;
    quint32 mGroupNumber = 0;
};

// The calculation bundle and thread of one calculated data set.
struct CalculationProcessingInfo
{
    ZData::IDataBundlenD* mBundle = nullptr;
    ZCalculationThread* mThread = nullptr;
    int mNaturalIndependentVariableType = 0;
    double mAligningSampleRate = 0.0;
};

// Stored data sets removed with their expression, and the edits of evaluated
// ones to replay once they are computed again.
struct NonEvaluatedDataSetsRecord
{
    NonEvaluatedDataSetsRecord() = default;
    NonEvaluatedDataSetsRecord(const NonEvaluatedDataSetsRecord&) = delete;
    NonEvaluatedDataSetsRecord& operator=(const NonEvaluatedDataSetsRecord&) = delete;
    ~NonEvaluatedDataSetsRecord();

    QList<ExperimentUID> mDataSetIDs;
    QMap<ExperimentUID, ZDataSetTransactionRecord*> mTransactionRecords;
};

// What a queued start or recovery of a data set to compute carries.
class ZPendingCreateAndComputeDataSetAction : public ZEventArgs
{
public:
    ExperimentUID mDataSetID;
    int mDataGroup = 0;
    unsigned int mGroupNumber = 0;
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
    static constexpr int kStartComputingDataSet = 4;

    explicit ZCalculationMeasurement(const ExperimentUID& id);
    ~ZCalculationMeasurement() override;

    static QString GetModelDataSetDefaultName() { return sModelDataSetDefaultName; }
    static void SetModelDataSetDefaultName(const QString& name) { sModelDataSetDefaultName = name; }
    static QString GetSetDataSetDefaultName() { return sSetDataSetDefaultName; }
    static void SetSetDataSetDefaultName(const QString& name) { sSetDataSetDefaultName = name; }
    static unsigned int GetPreviewWindowSize() { return sPreviewWindowSize; }

    // ---- ICommonCalculationSource ----
    ZCalculationSupport::ICalculationExpression* GetCalculationExpression() override { return mCalculationExpression; }
    void NotifyCalculationMorphing(const ExperimentUID& id, bool flag) override;
    void NotifyExpressionTextChanged() override;
    void SetCalculationSourceFlag(bool flag) override { mCommonCalculationFlag = flag; }
    bool GetCalculationSourceFlag() const override { return mCommonCalculationFlag; }

    // ---- ICalculationMeasurement ----
    void AbortExpressionEvaluation() override;
    void ShowBundleDiagram(IDiagramScene* scene) const override;
    void GetCalculationDependecyTokens(bool recurse, bool sensorsOnly, QList<ZDataToken>& tokens) const;
    void AddCalculationReference();
    // The count before the call.
    int RemoveCalculationReference();

    // ---- IDataBundleOwner ----
    QString GetBundleOwnerDescription() const override;
    void* GetBundleOwnerContext() const override { return nullptr; }
    bool AcceptDataSourceReplacement(const ExperimentUID&, const ExperimentUID&, bool) override { return false; }

    // ---- ZDataAssociationContainer: unit changes need no reaction ----
    void NotifyBaseUnitChanged(ZDataAssociation&, ZData::ZUnitChangedEventArgs&) override {}
    void NotifyDefaultUnitChanged(ZDataAssociation&, ZData::ZUnitChangedEventArgs&) override {}

    // ---- ICalculationThreadOwner ----
    bool OnWorkOrderCompleted(ZData::IDataBundlenD* bundle, ZDataSet* dataSet, ZData::ZDataIndex startIndex,
                              ZData::ZDataIndex endIndex) override;

    // ---- the class's own, overridden by the data-parameter calculations ----
    virtual void OpenParameterReferenceDataSet(QDomElement&, bool) {}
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
    bool IsAuxiliaryMeasurement() const override { return false; }
    bool DataSetsTrackRuns() const override { return mDataSetsTrackRuns; }
    bool IsSensorBased() const { return mSensorBased; }
    bool IsDiscreteData() const override;
    double GetResolution() const override { return ZData::MaxMeasurementResolution; }
    bool ExpectsOneValuePerDataSet() const override;
    bool IsTimerBased(bool& flag) const override;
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
    ZData::DataError::Enum GetDataSetValue(const ExperimentUID& dataSourceID, const ExperimentUID& dataSetID,
                                           bool useDataSetAsIs, ZData::UnitType::Enum unit, unsigned int index,
                                           ZDataValue& value) const;
    bool IsTrialParameterDependencyForNonTrialParameterCalculation(ZData::IDataMeasurement* measurement) const;
    // Whether the calculation reads user-entered data; runTracked tells whether some dependency tracks runs.
    bool CalculationBasedOnUED(bool anyBased, bool analyse, bool& runTracked) const;
    bool MeasurementBasedOnUED(ZData::IDataMeasurement* measurement, bool flag, bool& tracksRuns) const;
    void ReferenceSensorMeasurementDependencies();
    void UnreferenceSensorMeasurementDependencies();

    // The end of a chain of single dependencies: a model range, or where the chain stops.
    ExperimentUID FindModelRangeDependency(const ExperimentUID& id) const;

    // ---- calculation bundles and threads ----
    void ReleaseCalculationProcessingInfo(const ExperimentUID& id);
    void ReleaseAllCalculationProcessingInfo();
    void ReleaseAllCalculationProcessingInfoAndDependencies(bool removeAssociations, bool keepDataSetEvents);
    // The thread of the current data set writing an order of the switch from pre-start mode.
    bool _IsSwitchingFromPreStartMode() const override;

    // ---- read by tests and the sister topics ----
    const QList<ZExpressionDataDependencyInfo>& GetDataDependencies() const { return mDataDependencies; }
    const QList<ExperimentUID>& GetDependencyDataSetIDs() const { return mDependencyDataSetIDs; }
    int GetMasterDependencyIndex() const { return mMasterDependencyIndex; }
    int GetInputCount() const { return mInputCount; }
    int GetIndependentInputIndex() const { return mIndependentInputIndex; }
    int GetIndependentDataDependencyIndex() const { return mIndependentDataDependencyIndex; }
    int GetAlignmentMode() const { return mAlignmentMode; }
    int GetDataAssociationCount() const { return mDataAssociationCount; }
    const std::vector<ZDataAssociation*>& GetDataAssociations() const { return mDataAssociations; }
    bool TracksTrials() const { return mDataSetsTrackTrials; }
    bool IsBasedOnRunTrackedUED() const { return mBasedOnRunTrackedUED; }
    bool IsUEDAligned() const { return mUEDAligned; }
    bool IsRunAlignedNonRunTrackedUED() const { return mRunAlignedNonRunTrackedUED; }
    int GetRunTrackedDependencyCount() const { return mRunTrackedDependencyCount; }
    bool IsReferenced() const { return mIsReferenced; }
    int GetCalculationReferenceCount() const { return mCalculationReferenceCount; }

protected:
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
    void ReleaseCalculationDataBundle(ZData::IDataBundlenD* bundle, const ExperimentUID& dataSetID);
    // Deletes the restored transaction records and the stack of removed stored sets.
    void ReleaseNonEvaluatedDataSetRecords();

    static QString sModelDataSetDefaultName;
    static QString sSetDataSetDefaultName;
    static unsigned int sPreviewWindowSize;

    int mIndependentVariableType = 2;
    int mNaturalIndependentVariableType = 2;
    ZCalculationSupport::ICalculationExpression* mCalculationExpression = nullptr;
    QMap<ExperimentUID, CalculationProcessingInfo> mProcessingInfo;
    QMap<ExperimentUID, int> mCalcDataTypes;
    QList<ZExpressionDataDependencyInfo> mDataDependencies;
    NonEvaluatedDataSetsRecord* mRestoredTransactionRecords = nullptr;
    std::vector<NonEvaluatedDataSetsRecord*> mRemovedNonEvaluatedDataSets;
    ExperimentUID mNaturalIndependentDataSourceID = ZData::NullDataSourceID;
    QList<ExperimentUID> mDependencyDataSetIDs;
    QList<DataSetInfo> mDataSetInfoList;
    QMap<ExperimentUID, QList<ExperimentUID>> mDependencyDataSetIDMap;
    QMap<ExperimentUID, ExperimentUID> mLastUEDDataSetIDs;
    int mMasterDependencyIndex = -1;
    int mIndependentInputIndex = -1;
    int mIndependentDataDependencyIndex = -1;
    int mInputCount = 0;
    int mAlignmentMode = 1;
    std::vector<ZDataAssociation*> mDataAssociations;
    ExperimentUID mPendingComputeDataSetID = ZData::NullSetID;
    int mPendingComputeDataGroup = 10;
    unsigned int mPendingComputeGroupNumber = 0;
    int mDataAssociationCount = 0;
    int mPendingComputeMissingCount = 0;
    int mCalculationReferenceCount = 0;
    bool mSensorBased = false;
    bool mIsReferenced = false;
    bool mHasTimerBasedDependency = false;
    bool mTimerMode = false;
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
