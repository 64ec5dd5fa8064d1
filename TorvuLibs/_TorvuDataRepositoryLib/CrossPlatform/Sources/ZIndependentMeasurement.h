#pragma once

#include "Sources/IIndependentMeasurement.h"
#include "Sources/ZDataAssociation.h"
#include "Sources/ZDataAssociationContainer.h"
#include "Sources/ZDataMeasurement.h"
#include "Sources/ZDataMeasurementInterfaceOf.h"

#include <QMap>
#include <QVector>

class DataSetCache;
class ZDataBundle;

// Creates, fills and announces a data set once event firing resumes: kind 3
// for a recovered set, kind 4 for the set of a run that starts collecting.
class ZPendingCreateAndFillDataSetAction : public ZEventArgs
{
public:
    ZPendingCreateAndFillDataSetAction(const ExperimentUID& id, qint32 group, quint32 number, bool recover, bool live)
        : mDataSetID(id), mDataGroup(group), mGroupNumber(number), mRecover(recover), mLive(live)
    {
    }
    ExperimentUID mDataSetID;
    qint32 mDataGroup;
    quint32 mGroupNumber;
    bool mRecover;
    bool mLive;
};

// An axis whose values are the independent values of the measurements
// associated with it: for each of their data sets it keeps one of its own,
// with the same identifier, group and number, holding the sorted union of the
// independent values of every source set of that identifier. Masters follow
// every measurement of the repository; a proxy follows the inputs of one
// bundle and answers names, units and formatter from its master.
class ZIndependentMeasurement : public ZDataMeasurement, public ZDataAssociationContainer
{
public:
    enum PendingKind { CreateAndFillRecoveredSet = 3, CreateAndFillRunSet = 4 };

    static const ZData::DataSetFilter::Enum sOthersDataSetFilter;
    static const ZData::DataSetFilter::Enum sMyDataSetFilter;

    // The third argument is not kept.
    ZIndependentMeasurement(const ExperimentUID& id, ZData::IndependentMeasurementType::Enum type, bool flag,
                            bool passCollectionChanges, ZIndependentMeasurement* master, ZDataBundle* bundle);
    ~ZIndependentMeasurement() override;

    virtual ZData::IndependentMeasurementType::Enum GetIndependentMeasurementType() const { return mType; }
    virtual void AddAssociation(const ZDataToken& token);
    virtual void RemoveAssociation(const ZDataToken& token);
    virtual void UpdateAssociationDataSet(const ZDataToken& token, const ExperimentUID& newID);
    virtual void BeginBatchAddRemove() { mBatch = true; }
    virtual void EndBatchAddRemove();
    virtual void SetInformationOnly(bool informationOnly);
    // Offered with the measurement's interface; nothing here asks for it yet.
    virtual bool IsInformationOnly() const { return mInformationOnly; }
    virtual bool IsMaster() const { return mMaster == nullptr; }
    virtual double GetResolution() const { return _GetResolution(); }

    // Associations
    void NotifyBaseUnitChanged(ZDataAssociation&, ZData::ZUnitChangedEventArgs&) override {}
    void NotifyDefaultUnitChanged(ZDataAssociation&, ZData::ZUnitChangedEventArgs&) override {}
    void NotifyDataSetAdded(ZDataAssociation& association, ZData::ZDataSetAddedEventArgs& args) override;
    void NotifyDataSetDeleted(ZDataAssociation& association, ZData::ZDataSetDeletedEventArgs& args) override;
    void NotifyDataSetUndeleted(ZDataAssociation&, ZData::ZDataSetUndeletedEventArgs&) override {}
    void NotifyDataSetReplaced(ZDataAssociation&, ZData::ZDataSetAddedEventArgs&) override {}
    void NotifyDataSetsTrackRunsChanged(ZDataAssociation&, ZData::ZDataSetsTrackRunsChangedEventArgs&) override {}
    void NotifyDataSetSingletonValueChanged(ZDataAssociation&, ZData::ZDataSetSingletonValueChangedEventArgs&) override
    {
    }
    void NotifyTrialAdded(ZDataAssociation&, ZData::TrialEventArgs&) override {}
    void NotifyTrialDeleted(ZDataAssociation&, ZData::TrialEventArgs&) override {}
    void NotifyTrialUndeleted(ZDataAssociation&, ZData::TrialEventArgs&) override {}
    void NotifyDataSourceDeleted(ZDataAssociation& association, ZData::ZDataSourceDeletedEventArgs& args) override;
    void NotifyDataSourceUndeleted(ZDataAssociation&, ZData::ZDataSourceUndeletedEventArgs&) override {}
    void NotifyDataChanged(ZDataAssociation& association, ZDataSet& source, ZData::ZDataChangedEventArgs& args) override;
    void NotifyDataSetCleared(ZDataAssociation& association, ZDataSet& source,
                              ZData::ZDataChangedEventArgs& args) override;
    void NotifyFrameStarted(ZDataAssociation& association, ZDataSet& source) override;
    void NotifyFrameEnded(ZDataAssociation& association, ZDataSet& source) override;

    // Hooks of the concrete axes.
    virtual void AboutToAddAssociation(ZDataAssociation&) {}
    virtual void AssociationRemoved(ZDataAssociation&, bool) {}
    virtual void CreatedNewDataSet(ZDataSet&, unsigned int) {}

    // destroying is true only while the measurement is taken apart.
    virtual void RemoveAssociation(int index, bool destroying);
    // Brings the data-set list in line with the associations.
    virtual void EvaluateAssociations();
    // Creates or re-equips one data set; inFrame keeps the stored values of an existing set.
    virtual void CreateDataSet(const ExperimentUID& id, ZData::DataParameter::DataGroup::Enum group,
                               unsigned int number, const QString& name, bool inFrame);
    virtual void FillDataSet(const ExperimentUID& id);
    // The values a new stored-value set of that identifier is made for.
    unsigned int EstimateStoredValueCapacity(const ExperimentUID& id) const;
    // Re-derives the target from the value from on; an empty from means from the beginning.
    virtual void UpdateDataSet(ZDataSet* target, ZDataValue& from);
    virtual bool IsMultiple(double a, double b);
    // Takes in what the source appended or inserted at first..last.
    virtual void InsertDataIntoDataSet(ZDataSet& target, ZDataSet& source, unsigned int first, unsigned int last);
    // Where the value belongs in the cache's set; -1 (as unsigned) for nowhere.
    virtual unsigned int FindInsertPoint(DataSetCache* cache, ZDataValue& value, unsigned int hint, bool& exists,
                                         bool& append);
    virtual double _GetResolution() const;
    virtual void ResetAccuracy();
    virtual void _SetDefaultAccuracy(double accuracy);
    virtual bool AllAssociationFramesHaveCompleted() const;
    virtual void RemoveAllDataSetCaches();
    virtual void RemoveDataSetCacheFromList(ExperimentUID id);
    virtual bool ADataAssociationReferencesThisDataSet(ExperimentUID id);

    // Data source and measurement
    double GetDefaultAccuracy() const override;
    void SetDefaultAccuracy(double accuracy) override;
    void ResetDefaults() override;
    bool HasRegularInterval() const override;
    double GetRegularInterval() const override { return mRegularInterval; }
    void StartCollectingData(const ExperimentUID& id, DataGroup group, unsigned int number,
                             ZData::RecordingMode::Enum mode, double countdownTime, bool countdown, double stopTime,
                             bool live) override;
    void ResumeCollectingData(const ExperimentUID& id, ZData::RecordingMode::Enum mode) override;
    void StopCollectingData(double stopTime) override;
    void StartDataReplay(const ExperimentUID& id, ZData::IDataReplayControl* control) override;
    void StopDataReplay() override;
    void RecoverDataSet(const ExperimentUID& id) override;
    bool PendingActionItemsAreEqual(ZPendingActionItem* a, ZPendingActionItem* b) const override;
    void NotifyPendingAction(ZPendingActionItem* item) override;
    // Read by the tests; the core never asks.
    bool HasSampleRateChanged() const override { return mSampleRateChanged; }
    void SetSampleRateChanged(bool changed) override { mSampleRateChanged = changed; }
    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;
    // Read by the tests; the core never asks.
    bool IsAuxiliaryMeasurement() const override { return false; }

    // A proxy answers these from its master and passes the setters on to it.
    QString GetGenericName() const override;
    QString GetMeasurementName() const override;
    QString GetLongName() const override;
    QString GetQualifiedLongName() const override;
    void SetLongName(const QString& name) override;
    QString GetShortName() const override;
    QString GetQualifiedShortName() const override;
    void SetShortName(const QString& name) override;
    QString GetSymbolName() const override;
    void SetSymbolName(const QString& name) override;
    void SetShowMeasurementSymbol(bool show) override;
    bool GetShowMeasurementSymbol() const override;
    QString GetDefaultUnitString() const override;
    ZData::UnitType::Enum GetBaseUnit() const override;
    ZData::UnitType::Enum GetDefaultUnit() const override;
    void SetDefaultUnit(ZData::UnitType::Enum unit) override;
    void GetListOfValidUnits(QList<ZData::UnitInfo>& units) const override;
    void SetNumberFormatter(ZNumberFormatter& formatter) override;
    ZNumberFormatter GetNumberFormatter() const override;

    // Read by the tests; the core never asks.
    ZIndependentMeasurement* GetMaster() const { return mMaster; }
    const QVector<ZDataAssociation*>& GetAssociations() const { return mAssociations; }
    // Read by the tests; the core never asks.
    bool IsAccuracyFixed() const { return mAccuracyFixed; }
    DataSetCache* GetDataSetCache(const ExperimentUID& id) const { return mDataSetCaches.value(id, nullptr); }

protected:
    // Called first by the concrete destructors.
    void _InitialDestructorCleanup();
    // Tells the deletion while the concrete class still answers, and only then.
    void TellDeletedOnce();
    // The data-set independent-variable type of the axis type.
    ZData::IndependentVariableType::Enum DataSetVariableType() const;

    ZData::IndependentMeasurementType::Enum mType;
    bool mPassCollectionChanges;
    bool mBatch = false;
    bool mInformationOnly = false;
    ZIndependentMeasurement* mMaster;
    ZDataBundle* mOwningBundle;
    ExperimentUID mSpecialDataSetID;
    quint32 mSpecialGroupNumber = 0;
    QVector<ZDataAssociation*> mAssociations;
    double mRegularInterval = 0.0;
    bool mSampleRateChanged = false;
    double mResolution;
    bool mAccuracyFixed;
    QMap<ExperimentUID, DataSetCache*> mDataSetCaches;

private:
    // The own set with the source set's identifier and, on a proxy, the special set it feeds.
    QList<ZDataSet*> NotificationTargets(ZDataAssociation& association, const ZDataSet& source) const;
    // The cache of a set, made when there is none.
    DataSetCache* CacheFor(ZDataSet& target);
    void RunPendingCreateAndFill(ZPendingActionItem& item);
    // The merge of several sorted sources (or none) into a stored-value target.
    void MergeSources(ZDataSet& target, const QList<ZDataSet*>& sources, ZDataValue& from);
};

// Joins an independent measurement with the interface the system sees; the
// axis operations forward to the implementation like the others.
template <class Impl, class Interface>
class ZIndependentMeasurementInterfaceOf : public ZDataMeasurementInterfaceOf<Impl, Interface>
{
public:
    using ZDataMeasurementInterfaceOf<Impl, Interface>::ZDataMeasurementInterfaceOf;
    using Impl::RemoveAssociation;

    ZData::IndependentMeasurementType::Enum GetIndependentMeasurementType() const override
    {
        return Impl::GetIndependentMeasurementType();
    }
    void AddAssociation(const ZDataToken& token) override { Impl::AddAssociation(token); }
    void RemoveAssociation(const ZDataToken& token) override { Impl::RemoveAssociation(token); }
    void UpdateAssociationDataSet(const ZDataToken& token, const ExperimentUID& newID) override
    {
        Impl::UpdateAssociationDataSet(token, newID);
    }
    void BeginBatchAddRemove() override { Impl::BeginBatchAddRemove(); }
    void EndBatchAddRemove() override { Impl::EndBatchAddRemove(); }
    void SetInformationOnly(bool informationOnly) override { Impl::SetInformationOnly(informationOnly); }
    bool IsInformationOnly() const override { return Impl::IsInformationOnly(); }
    bool IsMaster() const override { return Impl::IsMaster(); }
    double GetResolution() const override { return Impl::GetResolution(); }
};
