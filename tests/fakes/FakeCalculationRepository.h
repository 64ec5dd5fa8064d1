/*
 * Stands in for the data repository so that calculation code can be tested without real data. The
 * source class stores what it is told in public fields, which a test reads directly, and the
 * repository logs requests as text and holds its sources by ID. Sources belong to the repository
 * through unique_ptr, while callers get plain pointers that they must not delete.
 */
#pragma once

#include "Repository/ICommonCalculationSource.h"
#include "Repository/IDataMeasurement.h"
#include "Repository/IDataSource.h"
#include "Repository/IRepository.h"

#include <QString>
#include <QStringList>
#include <map>
#include <memory>

// A calculation data source as the fake repository makes it: it records what the calculator tells it.
class FakeCalculationSource : public ZData::IDataSource, public ZData::ICommonCalculationSource
{
public:
    FakeCalculationSource(const ExperimentUID& id, ZData::DataSourceType::Enum type, const QString& name)
        : mID(id), mType(type), mName(name)
    {
    }

    ZData::DataSourceType::Enum GetDataSourceType() const override { return mType; }
    bool DataSetsTrackRuns() const override { return false; }
    ZData::UnitType::Enum GetDefaultUnit() const override { return ZData::UnitType::None; }
    // Leaves the caller's list as it was, so no units are offered.
    void GetListOfValidUnits(QList<ZData::UnitInfo>&) const override {}
    ExperimentUID GetDataSourceID() const override { return mID; }
    QString GetLongName() const override { return mName; }
    void SetLongName(const QString& name) override { mName = name; }
    void SetVisible(bool visible) override { mVisible = visible; }
    void SetInternal(bool internal) override { mInternal = internal; }

    ZCalculationSupport::ICalculationExpression* GetCalculationExpression() override { return mExpression; }
    // Keeps only the pointer and ignores both flags. The source does not own the expression and
    // never deletes it, so the expression must outlive any use of it through this source.
    void SetCalculationExpression(ZCalculationSupport::ICalculationExpression* expression, bool, bool) override
    {
        mExpression = expression;
    }
    // Only the latest call is kept: a second morph overwrites the ID and the flag of the first.
    void NotifyCalculationMorphing(const ExperimentUID& newID, bool replaced) override
    {
        mMorphedTo = newID;
        mMorphReplaced = replaced;
    }
    // Counts calls rather than setting a flag, so a test can tell one notification from two.
    void NotifyExpressionTextChanged() override { ++mTextChanges; }

    ExperimentUID mID;
    ZData::DataSourceType::Enum mType;
    QString mName;
    bool mVisible = true;
    bool mInternal = false;
    ZCalculationSupport::ICalculationExpression* mExpression = nullptr;
    ExperimentUID mMorphedTo;
    bool mMorphReplaced = false;
    int mTextChanges = 0;
};

// A repository that only keeps calculation data sources and logs every request, e.g.
// "create 101 a", "add 101 a", "remove a recoverable", "remove a", "recover a".
class FakeCalculationRepository : public ZData::IRepository
{
public:
    FakeCalculationRepository();
    ~FakeCalculationRepository() override;

    ZData::IDataSource* GetDataSource(const ExperimentUID& id) override;
    // There are no measurements here, so every ID gives null.
    ZData::IDataMeasurement* GetDataMeasurement(const ExperimentUID&) const override { return nullptr; }
    ZData::IDataSource* CreateCalculationMeasurement(const QString& name) override;
    ZData::IDataSource* CreateCalculationMeasurement(const QString& name, ZData::DataSourceType::Enum type,
                                                     const ExperimentUID& id) override;
    ZData::IDataSource* CreateModelRange(const QString& name, double, double, int) override;
    ZData::IDataSource* CreateImmediateCalculation(const QString& name) override;
    void AddDataSource(ZData::IDataSource* source) override;
    bool RemoveDataSource(const ExperimentUID& id, bool recoverable) override;
    bool RecoverDataSource(const ExperimentUID& id) override;
    void RegisterCalculationServices(ZCalculationSupport::ICalculationServices* services) override
    {
        mCalculationServices = services;
        ++mServicesRegistrations;
    }
    // Clears the pointer but leaves both counters running, so a test can check that registrations
    // and unregistrations balance: after one full cycle each stands at 1 and the pointer is null.
    void UnregisterCalculationServices() override
    {
        mCalculationServices = nullptr;
        ++mServicesUnregistrations;
    }

    // Returns the concrete fake rather than the interface, which lets a test read the recorded
    // fields without a cast.
    FakeCalculationSource* Active(const ExperimentUID& id) const;
    // True only while the ID is a key in the deleted map; an ID the repository has never seen
    // gives false, just as an active one does.
    bool IsDeleted(const ExperimentUID& id) const { return mDeleted.count(id) != 0; }
    int ActiveCount() const { return int(mActive.size()); }

    QStringList mLog;
    // Kept apart from the log: the manager registers once per life, whatever a test does.
    ZCalculationSupport::ICalculationServices* mCalculationServices = nullptr;
    int mServicesRegistrations = 0;
    int mServicesUnregistrations = 0;

private:
    FakeCalculationSource* Make(ZData::DataSourceType::Enum type, const QString& name);

    // Three maps for the stages of a source's life. A unique_ptr has one owner, so a source passes
    // between maps by a move, which keeps its address and so any plain pointer to it valid.
    // Erasing an entry that still holds its source destroys that source.
    std::map<ExperimentUID, std::unique_ptr<FakeCalculationSource>> mCreated;
    std::map<ExperimentUID, std::unique_ptr<FakeCalculationSource>> mActive;
    std::map<ExperimentUID, std::unique_ptr<FakeCalculationSource>> mDeleted;
};
