/*
 * Builds the storage objects that hold measurement values and works out sample counts and sample
 * periods. Callers get a new object behind the IDataStorage interface; copying an existing storage
 * reads its kind and settings and goes back through the same factories, so none of its values come
 * along. The calibration run name is one string for the whole process, not one per repository.
 */
#include "Repository/ZDataRepository.h"

#include "Numerics/ZDoubleHelper.h"
#include "Storage/ZDataCache.h"
#include "Storage/ZIndexCache.h"
#include "Storage/ZIntervalCache.h"
#include "Storage/ZModelRangeCache.h"
#include "Storage/ZStringCache.h"

#include <cmath>

namespace {
QString sCalibrationRunName = QStringLiteral("!CalibrationRun!");
}

QString ZDataRepository::GetCalibrationRunName() { return sCalibrationRunName; }

void ZDataRepository::SetDefaultCalibrationRunName(const QString& name) { sCalibrationRunName = name; }

// Returns null for a type that is neither numeric nor text, so callers must check the result.
IDataStorage* ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Enum type, unsigned int expectedCount,
                                                       double epsilon, bool keepTrailingEmptyValues,
                                                       bool removeFileOnDestroy)
{
    ZStorageCacheBase* storage = nullptr;
    if (type == ZData::BufferStorageType::Numeric)
        storage = new ZDataCache(keepTrailingEmptyValues);
    else if (type == ZData::BufferStorageType::String)
        storage = new ZStringCache(keepTrailingEmptyValues);
    else
        return nullptr;
    storage->SetRemoveFileOnDestroy(removeFileOnDestroy);
    storage->Initialize(expectedCount);
    storage->SetEpsilon(epsilon);
    return storage;
}

IDataStorage* ZDataRepository::CreateIntervalDataStorage(double interval) { return new ZIntervalCache(interval); }

IDataStorage* ZDataRepository::CreateRangeDataStorage(double begin, double end, unsigned int steps)
{
    return new ZModelRangeCache(begin, end, steps);
}

IDataStorage* ZDataRepository::CreateRangeDataStorage(double begin, double end, double increment)
{
    return new ZModelRangeCache(begin, end, increment);
}

IDataStorage* ZDataRepository::CreateIndexDataStorage() { return new ZIndexCache(); }

IDataStorage* ZDataRepository::CreateDataStorageFromStorage(IDataStorage* model)
{
    if (!model)
        return nullptr;
    switch (model->GetStorageType()) {
    case ZData::DataStorageType::DataCache:
    case ZData::DataStorageType::StringCache: {
        auto* cache = dynamic_cast<ZStorageCacheBase*>(model);
        if (!cache)
            return nullptr;
        // Text records vary in size: their capacity is the values held.
        const int lastIndex = cache->GetCapacityIndex();
        // An index is one less than a count: a last index of 99 asks for 100 places. A negative
        // index falls back to the number of values held.
        const unsigned int capacity = lastIndex >= 0 ? unsigned(lastIndex) + 1 : cache->GetDataSize();
        const auto type = model->GetStorageType() == ZData::DataStorageType::DataCache
            ? ZData::BufferStorageType::Numeric
            : ZData::BufferStorageType::String;
        return CreateBufferDataStorage(type, capacity, cache->GetEpsilon(), cache->GetKeepTrailingEmptyValues(),
                                       cache->GetRemoveFileOnDestroy());
    }
    case ZData::DataStorageType::IntervalCache:
        return CreateIntervalDataStorage(model->GetRegularInterval());
    case ZData::DataStorageType::ModelRangeCache: {
        auto* range = dynamic_cast<ZModelRangeCache*>(model);
        return range ? CreateRangeDataStorage(range->GetBegin(), range->GetEnd(), range->GetSteps()) : nullptr;
    }
    case ZData::DataStorageType::IndexCache:
        return CreateIndexDataStorage();
    default:
        return nullptr;
    }
}

unsigned int ZDataRepository::EstimateCountOfSamples(double period, bool usingHardwareTrigger) const
{
    if (mCurrentRecordingMode == ZData::RecordingMode::Manual)
        return 10;
    if (usingHardwareTrigger)
        return 1500;
    if (period >= 0.02)
        return unsigned(120.0 / period);
    if (period >= 0.004)
        return unsigned(60.0 / period);
    if (period >= 0.0005)
        return unsigned(30.0 / period);
    // The cap applies to periods below 0.000015. Zero, negative and NaN periods fail each
    // comparison and get the default count.
    if (period > 0.0)
        return unsigned(std::min(15.0 / period, 1000000.0));
    return ZStorageCacheBase::sDefaultExpectedDataCount;
}

bool ZDataRepository::GetValidSampleRate(double& period)
{
    // The rising multipliers make the candidates fall steadily: 50, 25, 20, 10, 5, 2.5 and so on
    // down to 0.00000001. The first one not above the period is therefore the largest that fits:
    // 0.3 becomes 0.25, and 80 becomes 50. A period below the last candidate returns false and
    // stays unchanged.
    static const double kMultipliers[] = {2.0, 4.0, 5.0, 10.0};
    if (ZDoubleHelper::IsNan(period))
        return false;
    for (int exponent = -2; exponent <= 7; ++exponent) {
        for (double multiplier : kMultipliers) {
            // Powers of ten as whole numbers keep the candidates exact (50, not 49.999...).
            const double candidate = exponent < 0 ? std::pow(10.0, -exponent) / multiplier
                                                  : 1.0 / (multiplier * std::pow(10.0, exponent));
            if (candidate <= period) {
                period = candidate;
                return true;
            }
        }
    }
    return false;
}
