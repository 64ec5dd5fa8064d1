/*
 * Checks the static ZDataRepository factories that build value storages, and two sampling helpers:
 * the estimate of how many samples to reserve and the rounding of a sample period. The storage
 * tests put the raw pointer from a factory straight into a unique_ptr, so the test owns and frees
 * it. They read the result back through the storage interface and cast down where a property
 * belongs to a cache class. The sampling tests need no fixture and run through tables of cases,
 * printing the period of a failing row.
 */
#include "../Storage/StagingFolder.h"

#include "Repository/ZDataRepository.h"
#include "Storage/ZDataCache.h"
#include "Storage/ZEvaluationCache.h"
#include "Storage/ZModelRangeCache.h"
#include "Storage/ZStringCache.h"

#include <cmath>
#include <limits>
#include <memory>

namespace {

// A repository whose collection state a test sets; nothing registers it.
class RecordingRepository : public ZDataRepository
{
public:
    // Writes the inherited state directly, so the estimate can be checked for a mode without
    // starting a run.
    void SetRecordingMode(ZData::RecordingMode::Enum mode) { mCurrentRecordingMode = mode; }
};

using Storage = std::unique_ptr<IDataStorage>;

class StorageFactoryTest : public StagingFolderTest
{
};

TEST_F(StorageFactoryTest, BufferTypesMakeTheirCachesWithFlagsAndEpsilon)
{
    Storage numbers(ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numeric, 5000, 1e-9, true, true));
    ASSERT_NE(numbers, nullptr);
    EXPECT_EQ(numbers->GetStorageType(), ZData::DataStorageType::DataCache);
    EXPECT_EQ(numbers->GetEpsilon(), 1e-9);
    auto* cache = static_cast<ZStorageCacheBase*>(numbers.get());
    EXPECT_TRUE(cache->GetKeepTrailingEmptyValues());
    EXPECT_TRUE(cache->GetRemoveFileOnDestroy());
    // The capacity index is one less than the capacity asked for: 5000 gives 4999.
    EXPECT_EQ(cache->GetCapacityIndex() + 1, 5000);

    Storage texts(ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::String, 0, 1e-9, false, false));
    ASSERT_NE(texts, nullptr);
    EXPECT_EQ(texts->GetStorageType(), ZData::DataStorageType::StringCache);
    EXPECT_FALSE(static_cast<ZStorageCacheBase*>(texts.get())->GetRemoveFileOnDestroy());

    // The factory builds nothing for the values 0 and 2 and answers null instead of falling back
    // to a default cache.
    EXPECT_EQ(ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Enum(0), 10, 1e-9, false, false),
              nullptr);
    EXPECT_EQ(ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Enum(2), 10, 1e-9, false, false),
              nullptr);
}

TEST_F(StorageFactoryTest, ComputedFactoriesMakeTheirKinds)
{
    Storage interval(ZDataRepository::CreateIntervalDataStorage(0.25));
    EXPECT_EQ(interval->GetStorageType(), ZData::DataStorageType::IntervalCache);
    EXPECT_EQ(interval->GetRegularInterval(), 0.25);

    // The u suffix selects the overload that takes a number of steps. Both ends count as values,
    // so 4 steps give 5 values.
    Storage bySteps(ZDataRepository::CreateRangeDataStorage(0.0, 10.0, 4u));
    EXPECT_EQ(bySteps->GetStorageType(), ZData::DataStorageType::ModelRangeCache);
    EXPECT_EQ(bySteps->GetDataSize(), 5u);
    // A double as third argument is the step size: 1.0 / 0.25 = 4 steps, hence 5 values again.
    Storage byStep(ZDataRepository::CreateRangeDataStorage(0.0, 1.0, 0.25));
    EXPECT_EQ(byStep->GetDataSize(), 5u);

    Storage index(ZDataRepository::CreateIndexDataStorage());
    EXPECT_EQ(index->GetStorageType(), ZData::DataStorageType::IndexCache);
}

TEST_F(StorageFactoryTest, StorageFromStorageCopiesKindAndParametersButNoValues)
{
    Storage numbers(ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numeric, 3000, 1e-7, true, true));
    // Without a value in the source, the zero size of the copy below would prove nothing.
    numbers->AddData(ZDataValue(1.5));
    Storage numbersCopy(ZDataRepository::CreateDataStorageFromStorage(numbers.get()));
    ASSERT_NE(numbersCopy, nullptr);
    EXPECT_EQ(numbersCopy->GetStorageType(), ZData::DataStorageType::DataCache);
    EXPECT_EQ(numbersCopy->GetDataSize(), 0u);
    EXPECT_EQ(numbersCopy->GetEpsilon(), 1e-7);
    auto* cache = static_cast<ZStorageCacheBase*>(numbersCopy.get());
    EXPECT_TRUE(cache->GetKeepTrailingEmptyValues());
    EXPECT_TRUE(cache->GetRemoveFileOnDestroy());
    EXPECT_EQ(cache->GetCapacityIndex() + 1, 3000);

    Storage texts(ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::String, 0, 1e-9, false, true));
    Storage textsCopy(ZDataRepository::CreateDataStorageFromStorage(texts.get()));
    ASSERT_NE(textsCopy, nullptr);
    EXPECT_EQ(textsCopy->GetStorageType(), ZData::DataStorageType::StringCache);

    Storage interval(ZDataRepository::CreateIntervalDataStorage(0.125));
    Storage intervalCopy(ZDataRepository::CreateDataStorageFromStorage(interval.get()));
    EXPECT_EQ(intervalCopy->GetStorageType(), ZData::DataStorageType::IntervalCache);
    EXPECT_EQ(intervalCopy->GetRegularInterval(), 0.125);

    Storage range(ZDataRepository::CreateRangeDataStorage(1.0, 3.0, 8u));
    Storage rangeCopy(ZDataRepository::CreateDataStorageFromStorage(range.get()));
    // The cast gives null for another class, so it checks the kind and opens the way to the
    // range's own getters.
    auto* copied = dynamic_cast<ZModelRangeCache*>(rangeCopy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->GetBegin(), 1.0);
    EXPECT_EQ(copied->GetEnd(), 3.0);
    EXPECT_EQ(copied->GetSteps(), 8u);

    Storage index(ZDataRepository::CreateIndexDataStorage());
    Storage indexCopy(ZDataRepository::CreateDataStorageFromStorage(index.get()));
    EXPECT_EQ(indexCopy->GetStorageType(), ZData::DataStorageType::IndexCache);

    // An evaluation cache has no copy here, and the answer is null as for a null source, so
    // callers must test the result.
    ZEvaluationCache evaluation(nullptr);
    EXPECT_EQ(ZDataRepository::CreateDataStorageFromStorage(&evaluation), nullptr);
    EXPECT_EQ(ZDataRepository::CreateDataStorageFromStorage(nullptr), nullptr);
}

TEST(SampleEstimateTest, CapacityByPeriodTriggerAndMode)
{
    struct Case
    {
        double period;
        bool trigger;
        unsigned int expected;
    };
    // Count times period is the time covered: 60 at 0.01 and 0.004, 30 at 0.001 and 0.0005, 15 at
    // 0.0001. A zero, negative or NaN period falls back to 1000. With a trigger the result is
    // 1500, even for a zero period.
    const Case cases[] = {
        {0.02, false, 6000},    {0.01, false, 6000},     {0.004, false, 15000},
        {0.001, false, 30000},  {0.0005, false, 60000},  {0.0001, false, 150000},
        {1e-7, false, 1000000}, {0.0, false, 1000},      {-1.0, false, 1000},
        {std::nan(""), false, 1000}, {0.01, true, 1500}, {0.0, true, 1500},
    };
    RecordingRepository repository;
    for (const Case& c : cases)
        EXPECT_EQ(repository.EstimateCountOfSamples(c.period, c.trigger), c.expected) << c.period << " " << c.trigger;

    // Manual mode overrides both figures that the period 0.01 gave above, 6000 and 1500.
    repository.SetRecordingMode(ZData::RecordingMode::Manual);
    EXPECT_EQ(repository.EstimateCountOfSamples(0.01, false), 10u);
    EXPECT_EQ(repository.EstimateCountOfSamples(0.01, true), 10u);
    // Leaving manual mode brings the trigger figure back, so the mode is read at each call.
    repository.SetRecordingMode(ZData::RecordingMode::Continuous);
    EXPECT_EQ(repository.EstimateCountOfSamples(0.01, true), 1500u);
}

TEST(SampleEstimateTest, ValidSampleRateRoundsDownToThePreferredSeries)
{
    struct Case
    {
        double period;
        bool valid;
        double expected;
    };
    // The value is a period that goes down to the next member of the series: 0.3 to 0.25, 30 to
    // 25. Members stay as they are, 100 is cut to 50, and 3e-9 is refused and left unchanged.
    const Case cases[] = {
        {0.3, true, 0.25}, {100.0, true, 50.0}, {50.0, true, 50.0}, {30.0, true, 25.0},
        {0.001, true, 0.001}, {0.0009, true, 0.0005}, {1e-8, true, 1e-8}, {3e-9, false, 3e-9},
    };
    for (const Case& c : cases) {
        // The function overwrites its argument, so each row works on a copy and keeps its own
        // period for the message.
        double period = c.period;
        EXPECT_EQ(ZDataRepository::GetValidSampleRate(period), c.valid) << c.period;
        EXPECT_DOUBLE_EQ(period, c.expected) << c.period;
    }
    // NaN is unequal even to itself, so it would fail the comparison in the loop and is checked
    // apart.
    double nan = std::nan("");
    EXPECT_FALSE(ZDataRepository::GetValidSampleRate(nan));
}

} // namespace
