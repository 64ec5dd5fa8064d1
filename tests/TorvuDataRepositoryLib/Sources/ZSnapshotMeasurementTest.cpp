/*
 * Checks ZSnapshotMeasurement inside a repository, always against one base source that the fixture
 * registers first and that each added snapshot names by its ID. The tests drive the base by hand:
 * they change its public fields and then raise its event, since a field change alone tells no one.
 * What the snapshot passes on is recorded by a listener. Saving and reopening is checked both for
 * a lone measurement and for the whole repository.
 */
#include "../Repository/RepositoryFixture.h"

#include "DataSets/ZDataSet.h"
#include "Storage/StagingFolder.h"
#include "Sources/ZSnapshotMeasurement.h"
#include "Strings/QStringHelper.h"

#include <QDomDocument>

using Group = ZData::DataParameter::DataGroup;
using SnapshotType = ZData::MeasurementSnapshotType;

namespace {

// A base source whose qualifier and display flags a test sets.
class QualifiedSource : public CountedSource
{
public:
    using CountedSource::CountedSource;
    QString GetDataSourceNameQualifier() const override { return mQualifier; }
    // mShowQualifier is not declared here; it is inherited, and tests write to it through mBase.
    bool GetShowDataSourceNameQualifier() const override { return mShowQualifier; }
    bool GetShowSymbolQualifierName() const override { return mShowSymbol; }
    QString mQualifier = "CH 1";
    bool mShowSymbol = false;
};

// Listens to one source and records what it raises. Its delegates bind this object, so it has to
// stay in place while subscribed.
class Counts : public ZEventHandlerHost
{
public:
    explicit Counts(ZData::IDataSource& source)
    {
        source.QualifierNameChangedEvent.Subscribe(ZOneArgDelegate<Counts, Counts, ZData::IDataSource&>(this, &Counts::OnQualifier));
        source.NameChangedEvent.Subscribe(
            ZTwoArgDelegate<Counts, Counts, ZData::IDataSource&, ZData::ZNameChangedEventArgs&>(this, &Counts::OnName));
    }
    int mQualifier = 0;
    QStringList mNames;

private:
    void OnQualifier(ZData::IDataSource&) { ++mQualifier; }
    void OnName(ZData::IDataSource&, ZData::ZNameChangedEventArgs& a)
    {
        // The rename of symbol "n" with mWhich 3 is logged as "n->", the new name and " 3", so one
        // string comparison checks old name, new name and kind together.
        mNames << QString("%1->%2 %3").arg(a.mOldName, a.mNewName).arg(a.mWhich);
    }
};

class SnapshotMeasurementTest : public RepositoryTest
{
protected:
    void SetUp() override
    {
        RepositoryTest::SetUp();
        mBase = new QualifiedSource(ZData::DataSourceType::UserEnteredDataMeasurement, "Force");
        mRepository->AddDataSource(mBase);
    }
    // Creates a snapshot of mBase and looks it up again by the ID in the returned token. The
    // result is null when the lookup finds nothing or finds another type, so callers that may meet
    // this assert first. The default name "Counts" is relied on by the qualifier test.
    ZSnapshotMeasurement* Add(SnapshotType::Enum type, const QString& name = "Counts")
    {
        const ZDataToken token =
            mRepository->AddSnapshotMeasurement(ZData::GenericMeasurementType::Enum(0), name, mBase->GetID(), type);
        return dynamic_cast<ZSnapshotMeasurement*>(mRepository->FindDataSource(token.GetDataSourceID()));
    }
    // Handed to the repository in SetUp and not deleted by the fixture.
    QualifiedSource* mBase = nullptr;
    StagingFolder mStaging;
};

TEST_F(SnapshotMeasurementTest, TheSnapshotTypeFixesTheDataGroupAcrossARoundTrip)
{
    struct Case
    {
        SnapshotType::Enum type;
        Group::Enum group;
    };
    // Type 1 gives group 11 and type 2 gives group 8, while types 0 and 3 both end at 4095.
    for (const Case& c : {Case{SnapshotType::Enum(1), Group::Enum(11)}, Case{SnapshotType::Enum(2), Group::Enum(8)},
                          Case{SnapshotType::Enum(0), Group::Enum(4095)}, Case{SnapshotType::Enum(3), Group::Enum(4095)}}) {
        ZSnapshotMeasurement* m = Add(c.type);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->GetDataGroup(), c.group) << c.type;
        ExperimentUID id = ZData::NullSetID;
        m->CreateDataSet("Snap", id, 1);
        EXPECT_EQ(m->GetDataInfo(id)->GetDataGroup(), c.group);

        QDomDocument document;
        QDomElement element = document.createElement("DataSource");
        document.appendChild(element);
        m->Save(element);
        // The attribute holds 4095 for every type, even where the measurement reports 11 or 8. The
        // group checked after Open therefore has to come from the snapshot type, not from this
        // attribute.
        EXPECT_EQ(element.attribute("DataGroup"), "4095");
        // Built outside the repository, so its type and base ID can only come from the element.
        ZSnapshotMeasurement opened;
        opened.Open(element);
        EXPECT_EQ(opened.GetDataGroup(), c.group);
        EXPECT_EQ(opened.GetMeasurementSnapshotType(), c.type);
        EXPECT_EQ(opened.GetBaseSourceID(), mBase->GetID());
    }
    // An element without attributes still opens: the type falls back to Histogram, with its group
    // 11, and the base ID is null.
    QDomDocument document;
    QDomElement bare = document.createElement("DataSource");
    ZSnapshotMeasurement histogram;
    histogram.Open(bare);
    EXPECT_EQ(histogram.GetMeasurementSnapshotType(), SnapshotType::Histogram);
    EXPECT_EQ(histogram.GetDataGroup(), Group::Enum(11));
    EXPECT_EQ(histogram.GetBaseSourceID(), ZData::NullDataSourceID);
}

TEST_F(SnapshotMeasurementTest, APairSharesTheSetIdentifierOfOneSnapshot)
{
    ZSnapshotMeasurement* bins = Add(SnapshotType::Histogram, "Bins");
    ZSnapshotMeasurement* counts = Add(SnapshotType::Histogram, "Counts");
    bins->SetNaturalIndependentDataType(ZData::IndependentVariableType::Enum(2));
    counts->SetNaturalIndependentDataSourceID(bins->GetID());
    ExperimentUID id = ZData::NullSetID;
    // The null id goes in by reference and comes back as a new set identifier. Passing that same
    // value to the second call is what makes the two sets a pair.
    bins->CreateDataSet("Histogram 1", id, 1);
    ASSERT_NE(id, ZData::NullSetID);
    counts->CreateDataSet("Histogram 1", id, 1);
    ASSERT_NE(counts->GetDataInfo(id), nullptr);
    EXPECT_EQ(bins->GetDataInfo(id)->GetName(), "Histogram 1");
    EXPECT_NE(counts->GetDataEdit(id), nullptr);
    // The null identifier finds no set, even though the measurement has one.
    EXPECT_EQ(counts->GetDataEdit(ZData::NullSetID), nullptr);

    ExperimentUID source;
    // Type 5 was never set on counts; naming bins as its independent source was enough to switch
    // it.
    EXPECT_EQ(counts->GetNaturalIndependentVariableType(source), ZData::IndependentVariableType::Enum(5));
    EXPECT_EQ(source, bins->GetID());
    // Setting type 5 again keeps the source ID, whereas setting type 2 below drops it to null.
    counts->SetNaturalIndependentDataType(ZData::IndependentVariableType::Enum(5));
    counts->GetNaturalIndependentVariableType(source);
    EXPECT_EQ(source, bins->GetID());
    counts->SetNaturalIndependentDataType(ZData::IndependentVariableType::Enum(2));
    counts->GetNaturalIndependentVariableType(source);
    EXPECT_EQ(source, ZData::NullDataSourceID);
}

TEST_F(SnapshotMeasurementTest, QualifierFollowsOnlyTheBaseSourcesFlags)
{
    mBase->mShowQualifier = false;
    ZSnapshotMeasurement* m = Add(SnapshotType::Histogram);
    // The qualifier is known although it is hidden: the flag only keeps it out of the long name,
    // and a mask that asks for the channel qualifier still gets it.
    EXPECT_EQ(m->GetDataSourceNameQualifier(), "CH 1");
    EXPECT_EQ(m->GetQualifiedLongName(), "Counts");
    EXPECT_EQ(m->GetQualifiedName(ZData::NamingConventionID::LongName, ZData::NamingQualifierMask::ChannelQualifier),
              QStringHelper::BuildDataName("Counts", "CH 1", false, false));
    Counts counts(*static_cast<ZData::ISnapshotMeasurement*>(m));

    // While the flag is off the event is neither passed on nor used to refresh the qualifier. The
    // answer stays "CH 1", which shows that the snapshot keeps a copy and does not ask the base
    // each time.
    mBase->mQualifier = "CH 2";
    mBase->QualifierNameChangedEvent.Raise(*mBase);
    EXPECT_EQ(counts.mQualifier, 0);
    EXPECT_EQ(m->GetDataSourceNameQualifier(), "CH 1");

    mBase->mShowQualifier = true;
    mBase->QualifierNameChangedEvent.Raise(*mBase);
    EXPECT_EQ(counts.mQualifier, 1);
    EXPECT_EQ(m->GetDataSourceNameQualifier(), "CH 2");
    EXPECT_EQ(m->GetQualifiedLongName(), QStringHelper::BuildDataName("Counts", "CH 2", false, false));

    m->SetSymbolName("n");
    // Cleared after the symbol is set, so that anything SetSymbolName may have logged does not
    // count below.
    counts.mNames.clear();
    ZData::ZNameChangedEventArgs symbol("F", "G", 3);
    mBase->NameChangedEvent.Raise(*mBase, symbol);
    EXPECT_TRUE(counts.mNames.isEmpty());
    mBase->mShowSymbol = true;
    // The same arguments are raised twice and only the symbol flag differs. The base's names "F"
    // and "G" do not reach the listener: the snapshot puts its own plain and qualified symbol in
    // their place and keeps the 3.
    mBase->NameChangedEvent.Raise(*mBase, symbol);
    EXPECT_EQ(m->GetQualifiedSymbolName(), QStringHelper::BuildDataName("n", "CH 2", true, false));
    EXPECT_EQ(counts.mNames, QStringList({"n->" + m->GetQualifiedSymbolName() + " 3"}));
    EXPECT_EQ(m->GetSymbolName(), "n");
}

// The measurement is the host of its subscriptions: they end with it also when the base is only held as deleted.
TEST_F(SnapshotMeasurementTest, SubscriptionsEndWithTheMeasurementWhileTheBaseIsDeleted)
{
    ZSnapshotMeasurement* m = Add(SnapshotType::FFT);
    const ExperimentUID id = m->GetID();
    // Shows that a subscription exists at all; without this the later checks for no delegates
    // would prove nothing.
    EXPECT_TRUE(mBase->QualifierNameChangedEvent.HasDelegates());
    // With true the repository stops returning the base but the object lives on, which the later
    // uses of mBase depend on.
    mRepository->RemoveDataSource(mBase->GetID(), true);
    EXPECT_EQ(mRepository->GetDataSource(mBase->GetID()), nullptr);
    mRepository->RemoveDataSource(id, false);
    EXPECT_FALSE(mBase->QualifierNameChangedEvent.HasDelegates());
    EXPECT_FALSE(mBase->NameChangedEvent.HasDelegates());
    // The flag is flipped first so that a leftover handler would have a change to act on when the
    // event is raised.
    mBase->mShowQualifier = !mBase->mShowQualifier;
    mBase->QualifierNameChangedEvent.Raise(*mBase);
}

TEST_F(SnapshotMeasurementTest, TheRepositoryReopensSnapshotsWithTheirSets)
{
    ZSnapshotMeasurement* m = Add(SnapshotType::FFT);
    const ExperimentUID sourceID = m->GetID();
    ExperimentUID id = ZData::NullSetID;
    m->CreateDataSet("FFT 1", id, 1);
    QDomDocument document;
    QDomElement section = document.createElement("DataRepository");
    document.appendChild(section);
    mRepository->Save(section);
    // Copied before Open, so the last check compares IDs and does not go through mBase again.
    const ExperimentUID baseID = mBase->GetID();
    // The snapshot has to go first, so that what is found under its ID afterwards was built from
    // the saved section. The pointer m must not be used from here on.
    mRepository->RemoveDataSource(sourceID, false);
    mRepository->Open(section);
    auto* opened = dynamic_cast<ZSnapshotMeasurement*>(mRepository->FindDataSource(sourceID));
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->GetDataGroup(), Group::Enum(8));
    ASSERT_NE(opened->GetDataInfo(id), nullptr);
    EXPECT_EQ(opened->GetDataInfo(id)->GetName(), "FFT 1");
    EXPECT_EQ(opened->GetBaseSourceID(), baseID);
}

} // namespace
