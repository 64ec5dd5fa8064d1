/*
 * Checks an axis that stores no points of its own: its length comes from the data sets it is
 * associated with, and its values are worked out from the position. The fixture holds one index
 * and one source, and its helper adds runs to the source and associates them by token, so a test
 * shapes the axis through its associations and then reads it back. Other tests cover the axis
 * acting as a measurement with a single data set, the deletion of a source, and saving. The
 * threaded test parks a reader inside a set's size call to show that associations cannot change
 * halfway through a measurement.
 */
#include "Sources/AxisFixture.h"

#include "Adapters/ZIndexDataSetAdapter.h"
#include "Sources/ZIndexMeasurement.h"

#include <QDomDocument>
#include "Threads/ZSemaphore.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace {

using ZData::DataError;

class IndexTest : public AxisTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes first, because the AddSource call below belongs to it.
        AxisTest::SetUp();
        mIndex = std::make_unique<ZIndexMeasurement>(QUuid::createUuid());
        mSource = AddSource();
    }
    // A set of the source with that many points, followed by the index axis.
    ZDataSet* Follow(unsigned int points, ZDataSet* set = nullptr)
    {
        // A set passed in must already belong to the source, since the token built below names it
        // only by its identifier. Otherwise a run is added with a number one above the current
        // association count.
        if (!set)
            set = mSource->AddRun(unsigned(mIndex->GetAssociations().size()) + 1);
        std::vector<double> times;
        // The axis only cares how many points there are; three points simply get the times 0, 1
        // and 2.
        for (unsigned int i = 0; i < points; ++i)
            times.push_back(i);
        AppendTimes(*set, times);
        ZDataToken token = mSource->GetDataToken();
        token.SetDataSetID(set->GetSetID());
        mIndex->AddAssociation(token);
        return set;
    }
    ZDataToken ConstantToken()
    {
        return mRepository->AddExperimentalConstant(QStringLiteral("g"), ZDataValue(9.81), true);
    }

    // Owned by the fixture and not added to the repository. The threaded test replaces it for
    // every case.
    std::unique_ptr<ZIndexMeasurement> mIndex;
    SourceMeasurement* mSource = nullptr;
    // Filled only by the threaded test, whose "update" case needs the set's identifier from inside
    // a lambda.
    ZDataSet* mLonger = nullptr;
};

TEST_F(IndexTest, AFreshIndexIsEmptyAndHasNoCurrentValue)
{
    ZData::IDataRead& read = *mIndex;
    EXPECT_EQ(read.GetDataSize(), 0u);
    // The preset 5.0 shows that a failed read empties the value instead of leaving it as it was.
    ZDataValue value(5.0);
    EXPECT_EQ(read.GetDataAtIndex(0, value), DataError::InvalidIndex);
    EXPECT_TRUE(value.IsEmpty());
    // An empty axis has no current value, as an empty data set has none.
    value = ZDataValue(5.0);
    EXPECT_EQ(read.GetCurrentDataValue(value), DataError::InvalidIndex);
    EXPECT_TRUE(value.IsEmpty());
    ZStringValue text(QStringLiteral("x"));
    EXPECT_EQ(read.GetCurrentDataValue(text), DataError::InvalidIndex);
}

TEST_F(IndexTest, ConstantsAloneGiveOnePoint)
{
    const ZDataToken constant = ConstantToken();
    mIndex->AddAssociation(constant);
    // A constant added twice is kept once, which is why a single removal further down empties the
    // list and brings the size back to 0.
    mIndex->AddAssociation(constant);
    EXPECT_EQ(mIndex->GetConstantSources().size(), 1);
    ZDataValue value;
    EXPECT_EQ(mIndex->GetDataAtIndex(0, value), DataError::NoError);
    EXPECT_EQ(value.GetValue(), 1.0);
    EXPECT_EQ(mIndex->GetDataAtIndex(1, value), DataError::InvalidIndex);
    // The current value is the last position counted from 0, while reads by index count from 1.
    // With one point, index 0 reads 1.0 but the current value is 0.0; with eight points the
    // current value is 7.0.
    EXPECT_EQ(mIndex->GetCurrentDataValue(value), DataError::NoError);
    EXPECT_EQ(value.GetValue(), 0.0);
    mIndex->RemoveAssociation(constant);
    EXPECT_TRUE(mIndex->GetConstantSources().isEmpty());
    EXPECT_EQ(mIndex->GetDataSize(), 0u);
}

TEST_F(IndexTest, TheSizeIsTheLongestRestrictedSet)
{
    Follow(5);
    ZDataSet* longer = Follow(8);
    // A token that names no data set still becomes an association, the third one, but adds nothing
    // to the size: the maximum of 5 and 8 stays 8.
    mIndex->AddAssociation(mSource->GetDataToken());
    EXPECT_EQ(mIndex->GetDataSize(), 8u);
    EXPECT_EQ(mIndex->GetAssociations().size(), 3);
    ZDataValue current;
    EXPECT_EQ(mIndex->GetCurrentDataValue(current), DataError::NoError);
    EXPECT_EQ(current.GetValue(), 7.0);

    ZDataToken token = mSource->GetDataToken();
    token.SetDataSetID(longer->GetSetID());
    // Pointing the association at an identifier that no set has takes the 8-point set out of the
    // maximum, so the 5-point set decides.
    mIndex->UpdateAssociationDataSet(token, QUuid::createUuid());
    EXPECT_EQ(mIndex->GetDataSize(), 5u);
}

TEST_F(IndexTest, ReadsGiveThePositionPlusOne)
{
    Follow(8);
    QVector<ZDataValue> values;
    // The count goes in as the number wanted and comes back as the number delivered. Starting at
    // index 3 of 8, only 5 of the 10 are left, and they read 4 to 8.
    unsigned int count = 10;
    EXPECT_EQ(mIndex->GetDataRangeAtIndex(3, count, values), DataError::NoError);
    EXPECT_EQ(count, 5u);
    ASSERT_EQ(values.size(), 5);
    EXPECT_EQ(values.first().GetValue(), 4.0);
    EXPECT_EQ(values.last().GetValue(), 8.0);
    count = 2;
    // Index 8 is one past the end of eight points. The read fails and the list keeps the five
    // values of the call before.
    EXPECT_EQ(mIndex->GetDataRangeAtIndex(8, count, values), DataError::InvalidIndex);
    EXPECT_EQ(values.size(), 5);

    QVector<ZStringValue> texts;
    count = 2;
    EXPECT_EQ(mIndex->GetDataRangeAtIndex(3, count, texts), DataError::NoError);
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[0].GetText(), QStringLiteral("4"));
    EXPECT_EQ(texts[1].GetText(), QStringLiteral("5"));

    struct Case
    {
        double value;
        bool imaginary;
        bool addOne;
        bool mustExist;
        unsigned int index;
    };
    Follow(5);
    // Drops the 8-point set, so the 5-point set just added leaves 0 to 4 as the valid indexes.
    mIndex->RemoveAssociation(0);
    ASSERT_EQ(mIndex->GetDataSize(), 5u);
    // The value is truncated, not rounded: 2.7 gives 2, or 3 with addOne. 4.2 with addOne gives 5,
    // which lies outside 0 to 4 and, as it must exist, becomes 0xFFFFFFFF. An imaginary value
    // counts as position 0, and addOne turns that into 1.
    for (const Case& c : {Case{2.7, false, false, true, 2}, Case{2.7, false, true, true, 3},
                          Case{4.2, false, true, true, 0xFFFFFFFFu}, Case{4.2, false, false, true, 4},
                          Case{0.0, true, false, false, 0}, Case{0.0, true, true, false, 1}}) {
        ZDataValue value(c.value);
        if (c.imaginary)
            value.SetState(ZDataValue::KindImaginary);
        EXPECT_EQ(mIndex->GetIndexOfNearestIndependentValue(value, c.addOne, c.mustExist), c.index) << c.value;
    }
}

TEST_F(IndexTest, UnsupportedReadsLeaveTheirArgumentsAlone)
{
    Follow(3);
    // The presets 7.0 and 9 are checked after all the calls, so a single call that wrote to its
    // output would show.
    ZDataValue value(7.0);
    unsigned int index = 9;
    EXPECT_EQ(mIndex->GetDataByIndependentVar(ZDataValue(1.0), index, value), DataError::UndefinedResult);
    EXPECT_EQ(mIndex->GetIndependentValueAtIndex(0, value), DataError::UndefinedResult);
    EXPECT_EQ(mIndex->EvaluateAt(ZDataValue(1.0), value), DataError::UndefinedResult);
    EXPECT_EQ(mIndex->GetDefaultDataValue(value), DataError::UndefinedResult);
    EXPECT_EQ(mIndex->GetAbsoluteDataTime(0, value), DataError::InvalidOperation);
    EXPECT_EQ(value.GetValue(), 7.0);
    EXPECT_EQ(index, 9u);
    EXPECT_EQ(mIndex->GetIndexOfIndependentData(ZDataValue(1.0)), 0xFFFFFFFFu);
}

TEST_F(IndexTest, TheMeasurementIsItsOwnSingleDataSet)
{
    ZData::IDataMeasurement& measurement = *mIndex;
    // The measurement hands out itself as both the info and the read side of its one set; the
    // casts select the matching base of the same object.
    EXPECT_EQ(measurement.GetDataInfo(ZData::IndexSetID), static_cast<ZData::IDataInfo*>(mIndex.get()));
    EXPECT_EQ(measurement.GetData(ZData::IndexSetID), static_cast<ZData::IDataRead*>(mIndex.get()));
    EXPECT_EQ(measurement.GetDataInfo(QUuid::createUuid()), nullptr);
    // Lookup by group counts from 1, although the set reports its own group number as 0 below.
    EXPECT_NE(measurement.GetDataInfo(ZData::DataParameter::DataGroup::NaturalIndependent, 1), nullptr);
    EXPECT_EQ(measurement.GetDataInfo(ZData::DataParameter::DataGroup::NaturalIndependent, 0), nullptr);
    EXPECT_EQ(measurement.GetDataInfo(ZData::DataParameter::DataGroup::Run, 1), nullptr);
    EXPECT_EQ(mIndex->GetDataGroupNumber(), 0u);
    EXPECT_EQ(measurement.GetLatestDataSetID(), ZData::IndexSetID);
    EXPECT_EQ(measurement.GetNumberOfDataSets(ZData::DataSetFilter::NormalSets), 1u);
    QList<ExperimentUID> ids;
    measurement.GetDataSetIDList(ids, ZData::DataSetFilter::AutomaticSet);
    EXPECT_EQ(ids, QList<ExperimentUID>({ZData::IndexSetID}));
    // The caller owns the adapter it gets, hence the unique_ptr. An unknown identifier yields
    // null.
    std::unique_ptr<ZDataAdapter> adapter(measurement.GetDataSetAdapter(ZData::IndexSetID));
    EXPECT_NE(dynamic_cast<ZIndexDataSetAdapter*>(adapter.get()), nullptr);
    EXPECT_EQ(measurement.GetDataSetAdapter(QUuid::createUuid()), nullptr);
    EXPECT_EQ(measurement.GetDataSourceType(), ZData::DataSourceType::IndexMeasurement);
    EXPECT_EQ(measurement.GetSourceFamily(), 3);
    EXPECT_EQ(mIndex->GetIndependentMeasurementType(), ZData::IndependentMeasurementType::Index);
    EXPECT_EQ(mIndex->GetLongName(), QStringLiteral("?Index?"));
    EXPECT_EQ(mIndex->GetName(), QStringLiteral("?Index?"));
    EXPECT_TRUE(mIndex->IsSameSet(ZDataToken(mIndex->GetID(), ZData::IndexSetID,
                                             ZData::DataSourceType::IndexMeasurement, ZData::UnitType::None)));
}

TEST_F(IndexTest, ADeletedSourceTakesItsAssociationAlong)
{
    Follow(4);
    auto* other = AddSource();
    ZDataSet* set = other->AddRun(1);
    AppendTimes(*set, {0, 1});
    ZDataToken token = other->GetDataToken();
    token.SetDataSetID(set->GetSetID());
    mIndex->AddAssociation(token);
    // Unlike constants, data associations may repeat. Adding the token twice gives three in all,
    // and removing by token takes away just one of the two.
    mIndex->AddAssociation(token);
    EXPECT_EQ(mIndex->GetAssociations().size(), 3);
    mIndex->RemoveAssociation(token);
    EXPECT_EQ(mIndex->GetAssociations().size(), 2);
    // Deleting the source from the repository drops its 4-point association by itself, leaving the
    // other source's 2-point set to give the size.
    mRepository->RemoveDataSourceFromList(mSource->GetID(), false);
    EXPECT_EQ(mIndex->GetAssociations().size(), 1);
    EXPECT_EQ(mIndex->GetDataSize(), 2u);
}

// A set whose size, read on any thread but the test's own, waits until the test lets it go.
class GatedSet : public ZDataSet
{
public:
    // Must be built on the test's thread, because the member below records the constructing thread
    // as the one that is never held up.
    explicit GatedSet(SourceMeasurement* source)
        : ZDataSet(QUuid::createUuid(), 1, ZData::DataParameter::DataGroup::Run, false,
                   ZData::IndependentVariableType::Time, SourceMeasurement::Numbers(), SourceMeasurement::Numbers(),
                   source)
    {
    }
    unsigned int GetDataSize() override
    {
        if (std::this_thread::get_id() != mTestThread) {
            // Announces the arrival before waiting, so the test knows the reader is inside the
            // call. Each release of mGo lets one such read pass; a second read off the test's
            // thread would need another release.
            mEntered.release();
            mGo.acquire();
        }
        return ZDataSet::GetDataSize();
    }

    const std::thread::id mTestThread = std::this_thread::get_id();
    ZSemaphore mEntered;
    ZSemaphore mGo;
};

TEST_F(IndexTest, WhatTheAxisFollowsChangesOnlyBetweenTheReadsOfAWorker)
{
    // A worker measures the axis (the statistics of an index input) while the
    // data-engine thread connects, disconnects or re-points another input.
    struct Case
    {
        const char* name;
        std::function<void()> change;
        unsigned int sizeAfter;
    };
    // The lambdas read mIndex and mLonger when they run, not when this table is built, so they act
    // on the index and the set made later for their own case.
    const Case cases[] = {
            {"remove", [this] { mIndex->RemoveAssociation(1); }, 5},
            {"add",
             [this] {
                 // These associations name no set, so the size stays 8 however many are added.
                 for (int i = 0; i < 8; ++i)
                     mIndex->AddAssociation(mSource->GetDataToken());
             },
             8},
            {"update",
             [this] {
                 ZDataToken token = mSource->GetDataToken();
                 token.SetDataSetID(mLonger->GetSetID());
                 mIndex->UpdateAssociationDataSet(token, QUuid::createUuid());
             },
             5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mIndex = std::make_unique<ZIndexMeasurement>(QUuid::createUuid());
        auto* gated = new GatedSet(mSource);
        mSource->Adopt(gated);
        // The gated set has to be the first association: the reader then stops with the 8-point
        // set still to be counted.
        Follow(5, gated);
        mLonger = Follow(8);

        std::atomic<unsigned int> measured{0};
        std::thread reader([&] { measured = mIndex->GetDataSize(); });
        ASSERT_TRUE(gated->mEntered.tryAcquire(1, 5000));
        // The reader now stands between the two associations.
        std::atomic<bool> changed{false};
        std::thread changer([&] {
            c.change();
            changed = true;
        });
        // Gives the change up to 100 ms to slip through, 20 waits of 5 ms, and stops early if it
        // does.
        for (int i = 0; i < 20 && !changed; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_FALSE(changed) << "changed under a reader";
        // The gate opens before either join, since the reader waits on it and the changer waits
        // for the reader.
        gated->mGo.release();
        reader.join();
        changer.join();
        // The reader must have counted both sets, as they stood before the change; the change
        // shows only in the next measurement.
        EXPECT_EQ(measured, 8u);
        EXPECT_EQ(mIndex->GetDataSize(), c.sizeAfter);
        mIndex.reset();
    }
}

TEST_F(IndexTest, InternalIndexesAreNotSavedAndNothingIsEverWritten)
{
    mIndex->SetInternal(true);
    EXPECT_FALSE(mIndex->GetSaveFlag());
    EXPECT_FALSE(mIndex->IsVisible());
    mIndex->SetInternal(false);
    EXPECT_TRUE(mIndex->GetSaveFlag());
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("DataSource"));
    // Saving writes neither attributes nor children, even though the save flag is on at this
    // point.
    mIndex->Save(element);
    EXPECT_TRUE(element.attributes().isEmpty());
    EXPECT_FALSE(element.hasChildNodes());
}

} // namespace
