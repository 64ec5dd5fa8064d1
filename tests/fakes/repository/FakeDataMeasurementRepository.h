/*
 * Gives tests a registered repository whose measurements serve arrays of values. Constructing the
 * repository registers it and destroying it registers null, so it has to live as long as the code
 * under test looks things up. A lookup goes from a measurement id to a measurement, then from a
 * set id to a FakeDataRead, which is both the reader and the information of that set. Both classes
 * own what they create and hand out plain references and pointers, which end with the owner.
 */
#pragma once

#include "FakeDataRead.h"
#include "Repository/IRepository.h"
#include "Sources/IDataMeasurement.h"
#include "StubDataMeasurement.h"

#include <QMap>
#include <QUuid>

#include <memory>
#include <vector>

// A data measurement whose data sets are arrays, registered by set id.
class FakeRepositoryMeasurement : public StubDataMeasurement<ZData::IDataMeasurement>
{
public:
    FakeDataRead& AddSet(const ExperimentUID& setID, const QVector<ZDataValue>& values)
    {
        mSets.push_back(std::make_unique<FakeDataRead>(values));
        // Adding a second set under an id already in use redirects the id to the new set. The
        // earlier one stays owned in mSets, so references to it remain valid.
        mByID[setID] = mSets.back().get();
        return *mSets.back();
    }

    ZData::DataSourceType::Enum GetDataSourceType() const override { return ZData::DataSourceType::SensorMeasurement; }
    bool DataSetsTrackRuns() const override { return true; }
    ZData::UnitType::Enum GetDefaultUnit() const override { return ZData::UnitType::None; }
    void GetListOfValidUnits(QList<ZData::UnitInfo>&) const override {}
    ExperimentUID GetID() const override { return mID; }
    ZData::IDataRead* GetData(const ExperimentUID& id) const override { return mByID.value(id, nullptr); }
    ZData::IDataInfo* GetDataInfo(const ExperimentUID& id) const override { return mByID.value(id, nullptr); }
    void GetDataSetIDList(QList<ExperimentUID>& ids, ZData::DataSetFilter::Enum) const override
    {
        // The ids come in the map's key order, not in the order the sets were added, and the
        // filter has no effect.
        ids = mByID.keys();
    }

    const ExperimentUID mID = QUuid::createUuid();

private:
    // Each set is allocated on its own, so growth of the vector moves the owners but not the sets
    // that mByID and the callers point to.
    std::vector<std::unique_ptr<FakeDataRead>> mSets;
    QMap<ExperimentUID, FakeDataRead*> mByID;
};

// The running repository while it lives: it knows only the measurements it is given.
class FakeDataMeasurementRepository : public ZData::IRepository
{
public:
    FakeDataMeasurementRepository() { ZData::RegisterRepository(this); }
    // Null is passed whatever was registered before; no earlier registration is remembered or
    // restored.
    ~FakeDataMeasurementRepository() override { ZData::RegisterRepository(nullptr); }

    FakeRepositoryMeasurement& AddMeasurement()
    {
        mMeasurements.push_back(std::make_unique<FakeRepositoryMeasurement>());
        return *mMeasurements.back();
    }

    ZData::IDataSource* GetDataSource(const ExperimentUID& id) override { return GetDataMeasurement(id); }
    ZData::IDataMeasurement* GetDataMeasurement(const ExperimentUID& id) const override
    {
        for (const auto& m : mMeasurements)
            if (m->mID == id)
                return m.get();
        return nullptr;
    }

    void SetCalibrationRunName(const QString& text) override { mCalibrationRunName = text; }
    QString GetCalibrationRunName() const override { return mCalibrationRunName; }

private:
    std::vector<std::unique_ptr<FakeRepositoryMeasurement>> mMeasurements;
    QString mCalibrationRunName = QLatin1String(ZData::kCalibrationRunName);
};
