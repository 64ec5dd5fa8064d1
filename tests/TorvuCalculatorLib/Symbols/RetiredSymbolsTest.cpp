// Data-source symbols of sources that came and went: retiring them and
// looking them up take the same time however many went before, and the
// records that nothing can reach again are freed.
#include "FakeCalculationRepository.h"
#include "Sources/ZDataSourceEventArgs.h"
#include "Symbols/ZCalcDataSourceManager.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>

using namespace ZCalcParserLib;

namespace {

// A fresh repository and data-source manager (without a parser: no scope to tell);
// the measurements live as long, or until Drop.
class SymbolScene
{
public:
    SymbolScene() : mSources(new ZCalcDataSourceManager(nullptr)) {}
    ~SymbolScene() { delete mSources; }
    SymbolScene(const SymbolScene&) = delete;
    SymbolScene& operator=(const SymbolScene&) = delete;

    // A measurement the repository knows, not yet announced to the calculator.
    FakeDataMeasurement* Make(const QString& name)
    {
        mMeasurements.emplace_back(new FakeDataMeasurement(0));
        FakeDataMeasurement* measurement = mMeasurements.back().get();
        measurement->mName = name;
        mRepository.AddMeasurement(measurement);
        return measurement;
    }
    void Announce(FakeDataMeasurement* measurement) { mSources->AddDataSource(measurement, false); }
    FakeDataMeasurement* Add(const QString& name)
    {
        FakeDataMeasurement* measurement = Make(name);
        Announce(measurement);
        return measurement;
    }
    void Remove(FakeDataMeasurement* measurement, bool recoverable)
    {
        ZData::ZDataSourceDeletedEventArgs args(measurement, recoverable);
        mSources->OnDataSourceRemoved(mRepository, args);
    }
    void Recover(FakeDataMeasurement* measurement)
    {
        ZData::ZDataSourceUndeletedEventArgs args(measurement);
        mSources->OnDataSourceRecovered(mRepository, args);
    }
    // Lets every measurement go that the calculator no longer follows.
    void Drop()
    {
        for (const auto& measurement : mMeasurements)
            mRepository.RemoveMeasurement(measurement->mID);
        mMeasurements.clear();
    }
    ZCalcDataSourceManager* Sources() const { return mSources; }

private:
    std::deque<std::unique_ptr<FakeDataMeasurement>> mMeasurements;
    FakeCalculationRepository mRepository;
    ZCalcDataSourceManager* mSources = nullptr;
};

enum class Going { ForGoodUnseen, ForGoodLookedUp, Recoverably };

const char* Name(Going going)
{
    switch (going) {
    case Going::ForGoodUnseen: return "removed for good, never looked up";
    case Going::ForGoodLookedUp: return "removed for good after a lookup";
    case Going::Recoverably: return "removed recoverably";
    }
    return "";
}

// Sources added and removed in blocks of a thousand: the last blocks take no
// longer than the first ones (the fastest of three of each, against a loaded
// machine), and only the records that may be asked for again are kept.
TEST(RetiredSymbolsTest, SourcesThatComeAndGoTakeTheSameTimeAndOnlyReachableRecordsStay)
{
    constexpr int kBlock = 1000;
    constexpr int kBlocks = 40;
    constexpr int kCompared = 3;
    for (const Going going : {Going::ForGoodUnseen, Going::ForGoodLookedUp, Going::Recoverably}) {
        SCOPED_TRACE(Name(going));
        SymbolScene scene;
        ZCalcDataSourceManager* sources = scene.Sources();
        ASSERT_NE(sources, nullptr);
        std::vector<qint64> nanoseconds;
        int n = 0;
        for (int block = 0; block < kBlocks; ++block) {
            std::vector<FakeDataMeasurement*> measurements;
            for (int i = 0; i < kBlock; ++i)
                measurements.push_back(scene.Make(QStringLiteral("S%1").arg(n++)));
            QElapsedTimer timer;
            timer.start();
            for (FakeDataMeasurement* measurement : measurements) {
                scene.Announce(measurement);
                if (going == Going::ForGoodLookedUp)
                    ASSERT_NE(sources->FindDataSource(measurement->mID), nullptr);
                scene.Remove(measurement, going == Going::Recoverably);
            }
            nanoseconds.push_back(timer.nsecsElapsed());
            scene.Drop();
        }
        const qint64 first = *std::min_element(nanoseconds.begin(), nanoseconds.begin() + kCompared);
        const qint64 last = *std::min_element(nanoseconds.end() - kCompared, nanoseconds.end());
        const double ratio = double(last) / double(std::max<qint64>(first, 1));
        RecordProperty(std::string("ratio ") + Name(going), std::to_string(ratio));
        EXPECT_LT(ratio, 3.0) << "first " << first / 1000 << " us, last " << last / 1000 << " us a thousand";

        const int total = kBlock * kBlocks;
        switch (going) {
        case Going::ForGoodUnseen:
            // No tree and no scope can hold these: nothing of them is left.
            EXPECT_EQ(sources->NumRetiredSymbols(), 0);
            EXPECT_EQ(sources->NumDeletedSymbols(), 0);
            break;
        case Going::ForGoodLookedUp:
            // Handed out, they may sit in a tree: kept until the manager goes.
            EXPECT_EQ(sources->NumRetiredSymbols(), total);
            EXPECT_EQ(sources->NumDeletedSymbols(), 0);
            break;
        case Going::Recoverably:
            // Kept for their recovery.
            EXPECT_EQ(sources->NumRetiredSymbols(), 0);
            EXPECT_EQ(sources->NumDeletedSymbols(), total);
            break;
        }
    }
}

// A source removed recoverably gets its own record back when it is recovered,
// however many sources came and went meanwhile; removed for good after that,
// the record goes.
TEST(RetiredSymbolsTest, ARecoveredSourceGetsItsRecordBackAfterManyOthersCameAndWent)
{
    SymbolScene scene;
    ZCalcDataSourceManager* sources = scene.Sources();
    ASSERT_NE(sources, nullptr);
    FakeDataMeasurement* kept = scene.Add(QStringLiteral("Kept"));
    scene.Remove(kept, true);
    for (int i = 0; i < 3000; ++i) {
        FakeDataMeasurement* other = scene.Add(QStringLiteral("O%1").arg(i));
        if (i % 3 == 1)
            EXPECT_NE(sources->FindDataSource(other->mID), nullptr);
        scene.Remove(other, i % 3 == 2);
    }
    EXPECT_EQ(sources->NumDeletedSymbols(), 1001);
    EXPECT_EQ(sources->FindMeasurement("[Kept]"), nullptr);
    scene.Recover(kept);
    symbol* back = sources->FindMeasurement("[Kept]");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->dataSourceId, kept->mID);
    EXPECT_EQ(sources->FindDataSource(kept->mID), back);
    EXPECT_EQ(sources->NumDeletedSymbols(), 1000);

    // Looked up, then gone recoverably and back: still the one record.
    scene.Remove(kept, true);
    scene.Recover(kept);
    EXPECT_EQ(sources->FindDataSource(kept->mID), back);
    scene.Remove(kept, false);
    EXPECT_EQ(sources->FindMeasurement("[Kept]"), nullptr);
    EXPECT_EQ(sources->FindDataSource(kept->mID), nullptr);
    EXPECT_TRUE(sources->IsObsolete(back)) << "handed out, so kept";
    EXPECT_STREQ(back->name, "[Kept]");
    EXPECT_EQ(sources->NumDeletedSymbols(), 1000);
}

// A source that comes back under its id and name after a removal for good gets
// a working record of its own, whether or not the old one was kept.
TEST(RetiredSymbolsTest, ASourceAddedAgainAfterARemovalForGoodIsFoundAgain)
{
    for (const bool lookedUp : {false, true}) {
        SCOPED_TRACE(lookedUp ? "looked up" : "never looked up");
        SymbolScene scene;
        ZCalcDataSourceManager* sources = scene.Sources();
        ASSERT_NE(sources, nullptr);
        FakeDataMeasurement* measurement = scene.Add(QStringLiteral("Again"));
        symbol* before = lookedUp ? sources->FindDataSource(measurement->mID) : nullptr;
        scene.Remove(measurement, false);
        EXPECT_EQ(sources->NumRetiredSymbols(), lookedUp ? 1 : 0);
        sources->AddDataSource(measurement, false);
        symbol* again = sources->FindMeasurement("[Again]");
        ASSERT_NE(again, nullptr);
        EXPECT_NE(again, before);
        EXPECT_EQ(again->dataSourceId, measurement->mID);
        EXPECT_EQ(again->type, uint32_t(SymbolSensorMeasurement));
        EXPECT_EQ(sources->FindDataSource(measurement->mID), again);
        if (lookedUp)
            EXPECT_TRUE(sources->IsObsolete(before));
    }
}

} // namespace
