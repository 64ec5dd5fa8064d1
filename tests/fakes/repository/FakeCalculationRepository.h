/*
 * Gives the calculator a small world to work in: a repository, the calculation sources it creates,
 * and recorded measurements with their data sets. A test builds a FakeDataMeasurement, hands it to
 * AddMeasurement and lets the code under test create, add, remove and recover sources through the
 * repository interface. The calculation sources do no calculating; they store what they are told
 * in public fields, or count the calls, for the test to read afterwards. Sources belong to the
 * repository, while measurements and expressions belong to someone else.
 */
#pragma once

#include "Repository/ICalculationMeasurement.h"
#include "Repository/ICommonCalculationSource.h"
#include "Repository/IRepository.h"
#include "Sources/IDataControl.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/IDataSource.h"
#include "StubDataInfo.h"
#include "StubDataMeasurement.h"

#include <QString>
#include <QUuid>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <vector>

// A calculation data source as the fake repository makes it: it records what the calculator tells it.
class FakeCalculationSource : public StubDataMeasurement<ZData::ICalculationMeasurement>, public ZData::IDataControl
{
public:
    FakeCalculationSource(const ExperimentUID& id, ZData::DataSourceType::Enum type, const QString& name)
        : mID(id), mType(type), mName(name)
    {
    }

    ZData::DataSourceType::Enum GetDataSourceType() const override { return mType; }
    bool DataSetsTrackRuns() const override { return false; }
    ZData::UnitType::Enum GetDefaultUnit() const override { return ZData::UnitType::None; }
    void GetListOfValidUnits(QList<ZData::UnitInfo>&) const override {}
    ExperimentUID GetID() const override { return mID; }
    QString GetLongName() const override { return mName; }
    void SetLongName(const QString& name) override { mName = name; }
    void SetVisible(bool visible) override { mVisible = visible; }
    void SetInternal(bool internal) override { mInternal = internal; }

    ZCalculationSupport::ICalculationExpression* GetCalculationExpression() override { return mExpression; }
    // The expression is borrowed: setting another one, or destroying the source, deletes nothing.
    // Both flags are ignored.
    void SetCalculationExpression(ZCalculationSupport::ICalculationExpression* expression, bool, bool) override
    {
        mExpression = expression;
    }
    // Only notes the new identifier; mID and the repository's maps stay as they were.
    void NotifyCalculationMorphing(const ExperimentUID& newID, bool replaced) override
    {
        mMorphedTo = newID;
        mMorphReplaced = replaced;
    }
    void NotifyExpressionTextChanged() override { ++mTextChanges; }
    void SetCalculationSourceFlag(bool flag) override { mCalculationSourceFlag = flag; }
    bool GetCalculationSourceFlag() const override { return mCalculationSourceFlag; }
    bool mCalculationSourceFlag = false;
    ZData::IDataRead* GetData(const ExperimentUID&) const override { return nullptr; }
    ZData::IDataInfo* GetDataInfo(const ExperimentUID&) const override { return nullptr; }
    void GetDataSetIDList(QList<ExperimentUID>&, ZData::DataSetFilter::Enum) const override {}
    void GetCalculationDependecyTokens(bool, bool, QList<ZDataToken>&) const override {}
    // Shares its counter with NotifyDepenciesChanged, so mReevaluations is the sum of both. One
    // call to each gives 2.
    void ReevaluateExpression(bool) override { ++mReevaluations; }
    void AbortExpressionEvaluation() override
    {
        ++mAborts;
        // The abort is counted first, so the hook already sees itself included in mAborts. An
        // empty function must be skipped, since calling it would throw std::bad_function_call.
        if (mOnAbort)
            mOnAbort();
    }
    // Counts the request and creates nothing; GetDataSetIDList goes on adding no identifiers.
    int CreateDataSet(const ExperimentUID&, unsigned int, ZData::DataParameter::DataGroup::Enum, unsigned int, double,
                      bool) override
    {
        ++mDataSetCreations;
        return 0;
    }
    int RemoveDataSet(const ExperimentUID&) override
    {
        ++mDataSetRemovals;
        return 0;
    }
    int mDataSetCreations = 0;
    void NotifyDepenciesChanged() override { ++mReevaluations; }
    void AddCalculationReference() override { ++mReferences; }
    // Returns the count from before the decrement: after two calls to AddCalculationReference it
    // returns 2 and leaves 1. Nothing stops the count from going below zero.
    int RemoveCalculationReference() override { return mReferences--; }
    // Adds one for the whole call, in the same counter as RemoveDataSet, so mDataSetRemovals
    // counts requests and not data sets.
    int RemoveAllDataSets() override
    {
        ++mDataSetRemovals;
        return 0;
    }
    void ShowBundleDiagram(IDiagramScene* scene) const override { mDiagramScenes.append(scene); }

    ExperimentUID mID;
    ZData::DataSourceType::Enum mType;
    QString mName;
    bool mVisible = true;
    bool mInternal = false;
    // Not owned; whoever set it must keep it alive while the calculator may still ask for it.
    ZCalculationSupport::ICalculationExpression* mExpression = nullptr;
    ExperimentUID mMorphedTo;
    bool mMorphReplaced = false;
    int mTextChanges = 0;
    int mReevaluations = 0;
    int mAborts = 0;
    // Runs inside every abort, to look at the expression as it then is.
    std::function<void()> mOnAbort;
    int mReferences = 0;
    int mDataSetRemovals = 0;
    // Mutable because ShowBundleDiagram is const yet has to record the scene. The pointers are
    // only kept, not followed.
    mutable QList<IDiagramScene*> mDiagramScenes;
};

// A data set of a fake measurement; renaming it raises its name event.
class FakeDataSet : public StubDataInfo
{
public:
    FakeDataSet(const ExperimentUID& sourceID, const QString& name, unsigned run)
        : mSourceID(sourceID), mName(name), mRun(run)
    {
    }
    QString GetName() const override { return mName; }
    ZData::DataParameter::DataGroup::Enum GetDataGroup() const override { return ZData::DataParameter::DataGroup::Run; }
    unsigned int GetDataGroupNumber() const override { return mRun; }
    bool IsCollectingPreviewData() const override { return false; }
    // Built from the source's identifier and the set's own. The type is the same value that
    // FakeDataMeasurement reports, while the unit is None even when the measurement has been given
    // one.
    ZDataToken GetDataToken() const override
    {
        return ZDataToken(mSourceID, mID, ZData::DataSourceType::Enum(1000), ZData::UnitType::None);
    }
    void SetName(const QString& name) override
    {
        // The name is stored before the event, so a handler that calls GetName gets the new one.
        // The event is raised even if the name is unchanged.
        mName = name;
        ZData::ZDataSetNameChangedEventArgs args(name);
        DataSetNameChanged.Raise(*this, args);
    }

    // Fresh for each set, so two sets with the same name and run number are still told apart.
    const ExperimentUID mID = QUuid::createUuid();
    ExperimentUID mSourceID;
    QString mName;
    unsigned mRun;
};

// A recorded measurement with one data set per run, registered with FakeCalculationRepository::AddMeasurement.
class FakeDataMeasurement : public StubDataMeasurement<ZData::IDataMeasurement>
{
public:
    // Makes runs numbered from 1: a count of 3 gives "Run 1", "Run 2" and "Run 3" at positions 0,
    // 1 and 2. A count of zero or less gives no sets.
    explicit FakeDataMeasurement(int runs, const ExperimentUID& id = QUuid::createUuid()) : mID(id)
    {
        for (int run = 1; run <= runs; ++run)
            mDataSets.emplace_back(new FakeDataSet(mID, QString("Run %1").arg(run), unsigned(run)));
    }
    ZData::DataSourceType::Enum GetDataSourceType() const override { return ZData::DataSourceType::Enum(1000); }
    bool DataSetsTrackRuns() const override { return true; }
    ZData::UnitType::Enum GetDefaultUnit() const override { return mUnit; }
    void GetListOfValidUnits(QList<ZData::UnitInfo>& units) const override
    {
        // With the unit left at None the caller's list gains nothing; otherwise it gains one
        // entry, for the unit currently set.
        if (mUnit != ZData::UnitType::None)
            units.append(ZData::UnitInfo(mUnit, QStringLiteral("m")));
    }
    ExperimentUID GetID() const override { return mID; }
    QString GetLongName() const override { return mName; }
    // The calculator reads no values of these sets.
    ZData::IDataRead* GetData(const ExperimentUID&) const override { return nullptr; }
    // The set stays owned by the measurement, so the pointer is good only as long as the
    // measurement. An unknown identifier gives null.
    ZData::IDataInfo* GetDataInfo(const ExperimentUID& id) const override
    {
        for (const auto& set : mDataSets)
            if (set->mID == id)
                return set.get();
        return nullptr;
    }
    // Appends in run order without clearing the list first, and ignores the filter.
    void GetDataSetIDList(QList<ExperimentUID>& ids, ZData::DataSetFilter::Enum) const override
    {
        for (const auto& set : mDataSets)
            ids.append(set->mID);
    }
    // Takes a position from 0, not a run number: Set(0) is run 1. A position out of range throws
    // std::out_of_range, a negative one too, because it turns into a very large size_t.
    FakeDataSet* Set(int i) const { return mDataSets.at(size_t(i)).get(); }

    // Declared before mDataSets and so set first; the constructor passes it to each data set it
    // makes.
    const ExperimentUID mID;
    // A named measurement is listed in the repository's data summary.
    QString mName;
    ZData::UnitType::Enum mUnit = ZData::UnitType::None;
    std::vector<std::unique_ptr<FakeDataSet>> mDataSets;
};

// A repository that only keeps calculation data sources and logs every request, e.g.
// "create 101 a", "add 101 a", "remove a recoverable", "remove a", "recover a".
class FakeCalculationRepository : public ZData::IRepository
{
public:
    FakeCalculationRepository();
    ~FakeCalculationRepository() override;

    ZData::IDataSource* GetDataSource(const ExperimentUID& id) override;
    ZData::IDataMeasurement* GetDataMeasurement(const ExperimentUID& id) const override;
    ZData::ICalculationMeasurement* CreateCalculationMeasurement(const QString& name) override;
    ZData::ICalculationMeasurement* CreateCalculationMeasurement(const QString& name, ZData::DataSourceType::Enum type,
                                                                 const ExperimentUID& id) override;
    ZData::IDataSource* CreateModelRange(const QString& name, double, double, int) override;
    ZData::IDataSource* CreateImmediateCalculation(const QString& name) override;
    void AddDataSource(ZData::IDataSource* source) override;
    bool RemoveDataSource(const ExperimentUID& id, bool recoverable) override;
    bool RecoverDataSource(const ExperimentUID& id) override;
    // Measurements have no control interface here, so their identifiers give null, as do those of
    // sources not yet added or already removed.
    ZData::IDataControl* GetDataControl(const ExperimentUID& id) const override { return Active(id); }
    // The root's data-source nodes: the named measurements, then the active calculation sources.
    void GetDataSummaryList(ZDataSummary& summary, const ZDataSummaryDefinition& request, DataSummaryFilter::Enum,
                            ZData::DataSetFilter::Enum, ZData::GenericMeasurementType::Enum, ZData::UnitType::Enum,
                            const QList<ZData::GenericMeasurementType::Enum>&) override;
    // The services object is borrowed. A second registration simply replaces the first and is
    // counted again.
    void RegisterCalculationServices(ZCalculationSupport::ICalculationServices* services) override
    {
        mCalculationServices = services;
        ++mServicesRegistrations;
    }
    void UnregisterCalculationServices() override
    {
        mCalculationServices = nullptr;
        ++mServicesUnregistrations;
    }
    ZCalculationSupport::ICalculationServices* GetCalculationServices() const override
    {
        return mCalculationServices;
    }

    // Gives null for a source that is still only created or has been removed, so it also serves as
    // a test for being active.
    FakeCalculationSource* Active(const ExperimentUID& id) const;
    // The measurement stays the caller's; it is known until the repository goes.
    void AddMeasurement(FakeDataMeasurement* measurement) { mMeasurements[measurement->mID] = measurement; }
    // Forgets it, before its owner lets it go.
    void RemoveMeasurement(const ExperimentUID& id) { mMeasurements.erase(id); }
    // True only between a recoverable removal and the recovery. A source removed for good is
    // destroyed and reads as false.
    bool IsDeleted(const ExperimentUID& id) const { return mDeleted.count(id) != 0; }
    // Leaves out measurements as well as sources that are created but not added.
    int ActiveCount() const { return int(mActive.size()); }

    // Holds requests that succeeded, in order. Removing or recovering an unknown identifier
    // returns false and adds no line.
    QStringList mLog;
    // Kept apart from the log: the manager registers once per life, whatever a test does.
    ZCalculationSupport::ICalculationServices* mCalculationServices = nullptr;
    int mServicesRegistrations = 0;
    int mServicesUnregistrations = 0;

private:
    FakeCalculationSource* Make(ZData::DataSourceType::Enum type, const QString& name);

    // A source sits in one of these three maps at a time, and that map owns it. Code that moves
    // one must erase the emptied entry, or later lookups would find a null pointer.
    std::map<ExperimentUID, std::unique_ptr<FakeCalculationSource>> mCreated;
    std::map<ExperimentUID, std::unique_ptr<FakeCalculationSource>> mActive;
    std::map<ExperimentUID, std::unique_ptr<FakeCalculationSource>> mDeleted;
    // Plain pointers, not owned: a measurement that dies before the repository must be taken out
    // with RemoveMeasurement first.
    std::map<ExperimentUID, FakeDataMeasurement*> mMeasurements;
};
