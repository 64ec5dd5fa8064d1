/*
 * Keeps a fake hardware manager alive for the whole life of the repository under test. A test puts
 * measurements on a fake sensor, either silently beside a hand-made data source or announced
 * through the fake hardware, and then finds the repository's source by the identifier that both
 * sides share. A separate log gathers the connection events of the measurements it was told to
 * watch.
 */
#pragma once

#include "RepositoryFixture.h"

#include "FakeHardware.h"
#include "FormatterDefaults.h"

#include "Sources/ZSensorMeasurement.h"

#include <memory>

inline ExperimentUID NewHardwareID()
{
    return ExperimentUID(QUuid::createUuid());
}

// The connection events of sensor measurements, by long name.
class ConnectionLog : public ZEventHandlerHost
{
public:
    void Watch(ZData::ISensorMeasurement& measurement)
    {
        using Delegate = ZTwoArgDelegate<ConnectionLog, ConnectionLog, ZData::ISensorMeasurement&,
                                         ZData::ZSensorMeasurementEventArgs&>;
        measurement.MeasurementConnectedEvent.Subscribe(Delegate(this, &ConnectionLog::OnConnected));
        measurement.MeasurementDisconnectedEvent.Subscribe(Delegate(this, &ConnectionLog::OnDisconnected));
    }
    // Hands over the entries and empties the log, so a second call returns only what arrived after
    // the first.
    QStringList Take()
    {
        QStringList taken = mLog;
        mLog.clear();
        return taken;
    }
    QStringList mLog;

private:
    void OnConnected(ZData::ISensorMeasurement& m, ZData::ZSensorMeasurementEventArgs&)
    {
        mLog << "connected " + m.GetLongName();
    }
    void OnDisconnected(ZData::ISensorMeasurement& m, ZData::ZSensorMeasurementEventArgs&)
    {
        mLog << "disconnected " + m.GetLongName();
    }
};

// A repository started while the fake hardware manager runs.
class HardwareEventTest : public RepositoryTest
{
protected:
    void SetUp() override
    {
        // The hardware is built before the base class starts the repository, and TearDown drops it
        // only after the repository has stopped, so the repository does not run without a hardware
        // manager.
        OstranaTest::InstallNameFormats();
        mHardware = std::make_unique<OstranaTest::FakeHardware>();
        RepositoryTest::SetUp();
        mSensor = mHardware->AddSensor(ExperimentUID(QUuid::createUuid()), "Motion");
    }
    void TearDown() override
    {
        RepositoryTest::TearDown();
        mHardware.reset();
    }

    // A hardware measurement of the sensor and, when kind is not 0, a data source for it.
    OstranaTest::FakeMeasurement* Measurement(ZData::DataSourceType::Enum kind, int references = 0, int sets = 0)
    {
        // The measurement and its source get the same identifier, which is what ties them
        // together. The references and sets are applied only when a source is made.
        const ExperimentUID id(QUuid::createUuid());
        OstranaTest::FakeMeasurement* measurement = mSensor->AddMeasurement(id, "Position");
        if (kind != ZData::DataSourceType::Undefined) {
            CountedSource* source = Add(kind, "Position", id);
            for (int i = 0; i < references; ++i)
                source->AddMeasurementReference();
            for (int i = 0; i < sets; ++i)
                source->mSets << ExperimentUID(QUuid::createUuid());
        }
        return measurement;
    }

    // A hardware measurement of the sensor, announced to the repository.
    OstranaTest::FakeMeasurement* Announce(OstranaTest::FakeSensor* sensor, const QString& name,
                                           const QString& channel = "1", int genericType = 1)
    {
        OstranaTest::FakeMeasurement* measurement = sensor->AddMeasurement(NewHardwareID(), name);
        // These fields are filled in before the hardware announces the measurement, so that they
        // are in place when the repository hears of it.
        measurement->mChannelIDString = channel;
        measurement->mSymbol = name.left(1);
        measurement->mGenericType = ZData::GenericMeasurementType::Enum(genericType);
        mHardware->AddMeasurement(measurement, false);
        return measurement;
    }
    // The listed sensor measurement of the hardware measurement, live or deleted.
    ZSensorMeasurement* SourceOf(const Zelka::IMeasurement* measurement) const
    {
        // Live sources are tried first, then deleted ones. The result is null if neither holds the
        // identifier or if the source found is not a sensor measurement.
        const ExperimentUID id = measurement->GetExperimentUID();
        ZDataSource* source = mRepository->FindDataSource(id);
        return dynamic_cast<ZSensorMeasurement*>(source ? source : mRepository->FindDeletedDataSource(id));
    }

    std::unique_ptr<OstranaTest::FakeHardware> mHardware;
    OstranaTest::FakeSensor* mSensor = nullptr;
};

