#pragma once

#include "Enumerations/ZDataKinds.h"
#include "Enumerations/ZRecordingMode.h"
#include "Events/ZEvent.h"
#include "Repository/IRepository.h"

#include <QList>
#include <QString>

class IDataStorage;
class ZDataSource;

namespace ZData {
class ZDataSourceGenericTypeUnitChangedArgs;
}

// The repository: owns every data source, run, trial, bundle and storage.
class ZDataRepository : public ZData::IRepository
{
public:
    ZDataRepository() = default;
    ~ZDataRepository() override = default;
    ZDataRepository(const ZDataRepository&) = delete;
    ZDataRepository& operator=(const ZDataRepository&) = delete;

    // The running repository; null before it starts. Sources skip their calls into it while null.
    static ZDataRepository* Instance() { return sInstance; }

    ZData::IDataSource* GetDataSource(const ExperimentUID& id) override;
    ZData::IDataMeasurement* GetDataMeasurement(const ExperimentUID& id) const override;

    // Storage factories: no repository state, callable before it starts; the caller owns the result.
    static IDataStorage* CreateBufferDataStorage(ZData::BufferStorageType::Enum type, unsigned int expectedCount,
                                                 double epsilon, bool keepTrailingEmptyValues,
                                                 bool removeFileOnDestroy);
    static IDataStorage* CreateIntervalDataStorage(double interval);
    static IDataStorage* CreateRangeDataStorage(double begin, double end, unsigned int steps);
    static IDataStorage* CreateRangeDataStorage(double begin, double end, double increment);
    static IDataStorage* CreateIndexDataStorage();
    // An empty storage of the model's kind and parameters; null for computed kinds without a recipe.
    static IDataStorage* CreateDataStorageFromStorage(IDataStorage* model);

    // The name of a calibration run; "%1" stands for its number. Kept until replaced.
    static QString GetCalibrationRunName();
    static void SetCalibrationRunName(const QString& name);

    // The initial capacity of a sample buffer for that sample period.
    unsigned int EstimateCountOfSamples(double period, bool usingHardwareTrigger) const;
    // Rounds a sample period down to the preferred series; false (unchanged) below 1e-8 s or NaN.
    static bool GetValidSampleRate(double& period);

    ZData::RecordingMode::Enum GetCurrentRecordingMode() const { return mCurrentRecordingMode; }

    // Channel-qualifier rules of the sensor measurements.
    void DetermineWhichMeasurementsNeedToShowChannelIDOnDataSourceNameChange(ZDataSource* source,
                                                                            const QString& oldName,
                                                                            const QString& newName);
    void DetermineWhichMeasurementsNeedToShowSymbolChannelID();

    ZEvent<ZData::IRepository&, ZData::ZDataSourceGenericTypeUnitChangedArgs&> DataSourceGenericTypeUnitChanged;

protected:
    static ZDataRepository* sInstance;

    QList<ZDataSource*> mDataSources;
    bool mResetInProgress = false;
    ZData::RecordingMode::Enum mCurrentRecordingMode = ZData::RecordingMode::None;
};
