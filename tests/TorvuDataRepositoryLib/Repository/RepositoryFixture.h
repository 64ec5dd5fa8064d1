/*
 * Gives each test a freshly started repository and the means to fill and observe it. SetUp creates
 * a probe that installs itself as the instance and then starts it, and TearDown stops whatever
 * instance is in place. Sources with scripted answers enter through the public interface, while
 * the event log turns what the repository announces into short texts that a test takes and
 * compares.
 */
#pragma once

#include "Events/ZDelegate.h"
#include "Events/ZEventHandlerHost.h"
#include "Parameters/ZDataParameterManager.h"
#include "Repository/ZDataRepository.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/ZDataMeasurementInterfaceOf.h"
#include "Sources/ZIndexMeasurement.h"
#include "Sources/ZTimeMeasurement.h"
#include "Sources/ZWavelengthMeasurement.h"

#include <QStringList>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>

// A data source of a chosen kind that counts its destructions and, as a data
// measurement, lists the data sets a test gives it.
class CountedSource : public ZDataMeasurementInterfaceOf<ZDataMeasurement, ZData::IDataMeasurement>
{
public:
    // The default identifier is created anew on each call, so two sources with the same name stay
    // distinct.
    explicit CountedSource(ZData::DataSourceType::Enum type, const QString& name = QString(),
                           const ExperimentUID& id = ExperimentUID(QUuid::createUuid()))
        : ZDataMeasurementInterfaceOf(id), mType(type)
    {
        mLongName = name;
    }
    ~CountedSource() override { ++sDestroyed; }

    ZData::DataSourceType::Enum GetDataSourceType() const override { return mType; }
    int GetSourceFamily() const override { return 1; }
    ZData::DataType::Enum GetDataType() const override { return ZData::DataType::Numeric; }
    bool CanSetCustomUnit() const override { return true; }
    bool CanSetGenericType() const override { return true; }
    bool CanSetBaseUnit() const override { return true; }
    bool DataSetsTrackRuns() const override { return false; }
    bool IsComputedSource() const override { return false; }
    bool IsAuxiliaryMeasurement() const override { return false; }
    bool GetShowDataSourceNameQualifier() const override { return mShowQualifier; }
    QString GetQualifiedLongName() const override { return GetLongName() + " [CH 1]"; }

    ZData::IDataRead* GetData(const ExperimentUID&) const override { return nullptr; }
    ZData::IDataInfo* GetDataInfo(const ExperimentUID& id) const override
    {
        // The listed sets share the one mInfo, which is null until a test sets it. A null answer
        // alone therefore does not show that a set is unknown.
        return mSets.contains(id) ? mInfo : nullptr;
    }
    // The filter is ignored, and the caller's list is overwritten rather than extended.
    void GetDataSetIDList(QList<ExperimentUID>& ids, ZData::DataSetFilter::Enum) const override { ids = mSets; }

    // Static, so that the count outlives the sources it counts. RepositoryTest::SetUp puts it back
    // to zero.
    static inline int sDestroyed = 0;
    ZData::DataSourceType::Enum mType;
    QList<ExperimentUID> mSets;
    // The destructor leaves it alone, so the test that sets it stays responsible for its lifetime.
    ZData::IDataInfo* mInfo = nullptr;
    bool mShowQualifier = false;
};

// The repository with its protected parts open to the tests. It installs
// itself as the instance that ZDataRepository::Initialize then starts.
class ProbeRepository : public ZDataRepository
{
public:
    ProbeRepository()
    {
        // The instance pointer is overwritten without a look at its old value, so a repository
        // that is already running has to be stopped before another probe is created.
        sInstance = this;
        ZData::RegisterRepository(this);
    }
    using ZDataRepository::_AddNewDataSource;
    using ZDataRepository::mDataSources;
    using ZDataRepository::mSurrogateTimeSync;
    using ZDataRepository::RearmStorageOverflowNotice;
    using ZDataRepository::RegisterBundle;
};

// Records the repository's events as short texts in arrival order; a hook may
// run inside a data-source event.
class RepositoryEventLog : public ZEventHandlerHost
{
public:
    // Subscribing in the constructor lets a test attach the log between creating a repository and
    // starting it, and so catch events of the start itself.
    explicit RepositoryEventLog(ZData::IRepository& repository)
    {
        using namespace ZData;
        repository.DataSourceAdded.Subscribe(D<ZDataSourceEventArgs>(this, &RepositoryEventLog::OnAdded));
        repository.DataSourceDeleted.Subscribe(D<ZDataSourceDeletedEventArgs>(this, &RepositoryEventLog::OnDeleted));
        repository.DataSourceUndeleted.Subscribe(
            D<ZDataSourceUndeletedEventArgs>(this, &RepositoryEventLog::OnUndeleted));
        repository.DataSourceReplaced.Subscribe(
            D<ZDataSourceReplacedEventArgs>(this, &RepositoryEventLog::OnReplaced));
        repository.RepositoryError.Subscribe(D<RepositoryErrorEventArgs>(this, &RepositoryEventLog::OnError));
    }

    // Also the source's own deleted and undeleted events, in the same log.
    void Watch(ZData::IDataSource& source)
    {
        using SourceDeleted = ZTwoArgDelegate<RepositoryEventLog, RepositoryEventLog, ZData::IDataSource&,
                                              ZData::ZDataSourceDeletedEventArgs&>;
        using SourceUndeleted = ZTwoArgDelegate<RepositoryEventLog, RepositoryEventLog, ZData::IDataSource&,
                                                ZData::ZDataSourceUndeletedEventArgs&>;
        // These entries begin with "own", which tells them apart from the repository's entries
        // about the same source.
        source.SourceDeletedEvent.Subscribe(SourceDeleted(this, &RepositoryEventLog::OnSourceDeleted));
        source.SourceUndeletedEvent.Subscribe(SourceUndeleted(this, &RepositoryEventLog::OnSourceUndeleted));
    }

    // Returns the entries since the last call and clears them, so each step of a test can be
    // checked without the events of the steps before it.
    QStringList Take()
    {
        QStringList taken = mLog;
        mLog.clear();
        return taken;
    }

    QStringList mLog;
    // Both hooks are empty unless a test sets them. They run after the entry is written, so
    // whatever a hook causes is logged behind the deletion that triggered it.
    std::function<void(ZData::IDataSource*)> mOnDeleted;
    std::function<void(ZData::IDataSource*)> mOnOwnDeleted;

private:
    template <class Args>
    using D = ZTwoArgDelegate<RepositoryEventLog, RepositoryEventLog, ZData::IRepository&, Args&>;

    // An event without a source is logged as "null" instead of being dereferenced.
    static QString Name(const ZData::IDataSource* source) { return source ? source->GetLongName() : "null"; }
    // The sources the repository makes for itself come and go with it; the log leaves them out.
    static bool IsOwnSource(const ZData::IDataSource* source)
    {
        // Only the deletion handler asks this. A null source does not count as the repository's
        // own and is therefore logged.
        return source && source->GetDataSourceType() == ZData::DataSourceType::DataTimer;
    }
    void OnAdded(ZData::IRepository&, ZData::ZDataSourceEventArgs& a) { mLog << "added " + Name(a.mSource); }
    void OnDeleted(ZData::IRepository&, ZData::ZDataSourceDeletedEventArgs& a)
    {
        if (IsOwnSource(a.mSource))
            return;
        // A recoverable deletion of a source named "a" reads "deleted a 1", a final one "deleted a
        // 0".
        mLog << QString("deleted %1 %2").arg(Name(a.mSource)).arg(a.mRecoverable);
        if (mOnDeleted)
            mOnDeleted(a.mSource);
    }
    void OnUndeleted(ZData::IRepository&, ZData::ZDataSourceUndeletedEventArgs& a)
    {
        mLog << "undeleted " + Name(a.mSource);
    }
    void OnReplaced(ZData::IRepository&, ZData::ZDataSourceReplacedEventArgs& a)
    {
        mLog << QString("replaced %1 %2").arg(a.mFlag).arg(a.mName);
    }
    void OnError(ZData::IRepository&, ZData::RepositoryErrorEventArgs& a) { mLog << QString("error %1").arg(a.mCode); }
    void OnSourceDeleted(ZData::IDataSource& s, ZData::ZDataSourceDeletedEventArgs& a)
    {
        mLog << QString("own deleted %1 %2").arg(Name(&s)).arg(a.mRecoverable);
        if (mOnOwnDeleted)
            mOnOwnDeleted(&s);
    }
    void OnSourceUndeleted(ZData::IDataSource& s, ZData::ZDataSourceUndeletedEventArgs&)
    {
        mLog << "own undeleted " + Name(&s);
    }
};

// A started repository for each test, stopped again afterwards.
class RepositoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The counter is cleared before any source exists, and the probe is created before
        // Initialize, which starts the instance it finds installed.
        CountedSource::sDestroyed = 0;
        mRepository = new ProbeRepository;
        ZDataRepository::Initialize();
    }
    // Stop works on the installed instance and not on mRepository, so a test may put another
    // repository in place and still have it stopped here. A test may also have called Stop itself,
    // which makes this the second call.
    void TearDown() override { ZDataRepository::Stop(); }

    // Registers a new source of that kind through the interface.
    CountedSource* Add(ZData::DataSourceType::Enum type, const QString& name,
                       const ExperimentUID& id = ExperimentUID(QUuid::createUuid()))
    {
        // The fixture never deletes the source. The returned pointer is for inspection and is
        // valid only while the repository keeps the source.
        auto* source = new CountedSource(type, name, id);
        mRepository->AddDataSource(source);
        return source;
    }
    // The four master independent measurements the repository makes at every start.
    bool IsMaster(const ZDataSource* source) const
    {
        // Compares addresses, not types, so a private axis of the same type is not taken for a
        // master.
        return source == mRepository->GetMasterWavelengthMeasurement()
            || source == mRepository->GetMasterIndexMeasurement() || source == mRepository->GetMasterTimeMeasurement()
            || source == mRepository->GetMasterDateTimeMeasurement();
    }
    // The listed sources but the repository's own: the masters and the data timer.
    QStringList ListedNames() const
    {
        // Follows the order of the repository's list and marks deleted sources that are still
        // listed: a live "a" and a deleted "b" give "a" and "b*".
        QStringList names;
        for (const ZDataSource* source : mRepository->mDataSources)
            if (!IsMaster(source) && source->GetDataSourceType() != ZData::DataSourceType::DataTimer)
                names << source->GetLongName() + (source->IsDeleted() ? "*" : "");
        return names;
    }

    ProbeRepository* mRepository = nullptr;
};
