/*
 * Builds a small experiment in the repository for export tests and reads the exported result back
 * as bytes, text or table cells. Fake sensors are announced first, then a run is opened, whole
 * series of points are sent and the run is closed, so AddSensors has to come before Record, which
 * sends through the pointers it fills in. RunSource takes a shorter way and fills one run's data
 * set directly, without recording. The decimal point and the layout direction are process-wide
 * settings, which is why the fixture puts them back after each test.
 */
#pragma once

#include "Repository/RunControlFixture.h"

#include "Export/ZDataExport.h"

#include "Formatting/ZNumberFormatter.h"
#include "Locale/ZLocaleSettings.h"
#include "Sources/ZDataMeasurementInterfaceOf.h"
#include "Sources/ZUserEnteredDataMeasurement.h"
#include "Values/ZStringValue.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

// A run-tracked measurement of a chosen kind whose one run set holds (t, 2 t) at the given times.
class RunSource : public ZDataMeasurementInterfaceOf<ZDataMeasurement, ZData::IDataMeasurement>
{
public:
    // The source gets a fresh random ID, so two sources with the same name stay distinct. The set
    // is filled before it joins the list, so it is never listed half built.
    RunSource(ZData::DataSourceType::Enum type, const QString& name, const ExperimentUID& run, unsigned int number,
              const std::vector<double>& times)
        : ZDataMeasurementInterfaceOf(ExperimentUID(QUuid::createUuid())), mType(type)
    {
        mLongName = name;
        mDataGroup = ZData::DataParameter::DataGroup::Run;
        // Numbers() is called twice so that times and values each get a storage of their own.
        auto* set = new ZDataSet(run, number, ZData::DataParameter::DataGroup::Run, true,
                                 ZData::IndependentVariableType::Time, Numbers(), Numbers(), this);
        QVector<ZDataValue> x;
        QVector<ZDataValue> y;
        // Times 0, 0.5 and 1 give the values 0, 1 and 2.
        for (double t : times) {
            x << ZDataValue(t);
            y << ZDataValue(2.0 * t);
        }
        set->_ModifyDataRangeAtIndex(0, x, y, true, true);
        AddDataSetToList(set);
    }
    static IDataStorage* Numbers()
    {
        return ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numeric, 16, 1e-9, false, true);
    }
    // The type comes from the test, so one class can stand in for different kinds of source; the
    // answers below are fixed.
    ZData::DataSourceType::Enum GetDataSourceType() const override { return mType; }
    int GetSourceFamily() const override { return 1; }
    ZData::DataType::Enum GetDataType() const override { return ZData::DataType::Numeric; }
    bool CanSetCustomUnit() const override { return false; }
    bool CanSetGenericType() const override { return false; }
    bool CanSetBaseUnit() const override { return false; }
    bool DataSetsTrackRuns() const override { return true; }
    bool IsComputedSource() const override { return false; }
    bool IsAuxiliaryMeasurement() const override { return false; }

    ZData::DataSourceType::Enum mType;
};

// An experiment to export: a temperature sensor and a GPS sensor (datasheet id
// 237: latitude, longitude, altitude) recorded in two runs of unequal length,
// and a text column that does not follow runs, holding a comma, quotes and a
// line feed. Locale switches are undone afterwards.
class ExportTest : public RunControlTest
{
protected:
    void SetUp() override
    {
        RunControlTest::SetUp();
        OstranaTest::InstallFormatterDefaults();
    }
    // The settings live in a static instance that outlasts the test, so a decimal comma left
    // behind would change the numbers later tests see. The base class is torn down last, in
    // reverse of SetUp.
    void TearDown() override
    {
        SetDecimalPoint(".");
        ZLocaleSettings::sLocaleSettingsInstance.mApplicationSettings.mRightToLeftLayout = false;
        OstranaTest::InstallFormatterDefaults();
        RunControlTest::TearDown();
    }

    // The setting is stored first and the formatter updated after it; the update takes no
    // argument, so the order matters.
    static void SetDecimalPoint(const QString& point)
    {
        ZLocaleSettings::sLocaleSettingsInstance.SetApplicationDecimalPoint(point);
        ZNumberFormatter::UpdateCurrentDecimalPoint();
    }
    static void SetRightToLeft(bool on)
    {
        ZLocaleSettings::sLocaleSettingsInstance.mApplicationSettings.mRightToLeftLayout = on;
    }

    // A hardware measurement of the sensor with its datasheet id and generic type, announced.
    OstranaTest::FakeMeasurement* AddGPSMeasurement(OstranaTest::FakeSensor* sensor, const QString& name,
                                                    const QString& channel, int id, int generic)
    {
        OstranaTest::FakeMeasurement* hardware = Announce(sensor, name, channel, generic);
        // Announce is not given the datasheet id, so it is written into the measurement
        // afterwards.
        hardware->mID = id;
        hardware->mRegularInterval = sensor->mSamplePeriod;
        return hardware;
    }

    // A temperature sensor sampling every half second (generic type 5, not a time).
    Sensor AddTemperature()
    {
        OstranaTest::FakeSensor* sensor = mHardware->AddSensor(NewHardwareID(), "Temperature");
        sensor->mSamplePeriod = 0.5;
        OstranaTest::FakeMeasurement* hardware = Announce(sensor, "Temperature value", "1", 5);
        hardware->mRegularInterval = 0.5;
        return Sensor{sensor, hardware, SourceOf(hardware)};
    }

    void AddSensors()
    {
        // The GPS sample period must be set before its channels are added, because
        // AddGPSMeasurement copies it into each channel's regular interval.
        mTemperature = AddTemperature();
        mGPS = mHardware->AddSensor(NewHardwareID(), "GPS", 237);
        mGPS->mSamplePeriod = 0.5;
        mLatitude = AddGPSMeasurement(mGPS, "Latitude", "1", 0, 49);
        mLongitude = AddGPSMeasurement(mGPS, "Longitude", "2", 1, 51);
        mAltitude = AddGPSMeasurement(mGPS, "Altitude", "3", 4, 12);
    }

    // A run of count samples every half second from every sensor.
    void Record(unsigned int number, unsigned int count, const QString& name = QString())
    {
        // An empty name becomes "Run 1", "Run 2" and so on from the number. Points belong to the
        // run only if they are sent between this call and StopCollectingRunData.
        mRepository->StartCollectingRunData(ZData::DataParameter::DataGroup::Run, number,
                                            name.isEmpty() ? QString("Run %1").arg(number) : name,
                                            ZData::RecordingMode::Continuous, 0.0, false, ZData::MaxTimeValue);
        std::vector<std::pair<double, double>> temperature, latitude, longitude, altitude;
        // Every value follows from the sample index: i = 2 gives t = 1.0, temperature 20.5,
        // latitude 47.502, longitude 8.254 and altitude 402. Tests rely on these numbers.
        for (unsigned int i = 0; i < count; ++i) {
            const double t = 0.5 * i;
            temperature.push_back({t, 20.0 + 0.25 * i});
            latitude.push_back({t, 47.5 + 0.001 * i});
            longitude.push_back({t, 8.25 + 0.002 * i});
            altitude.push_back({t, 400.0 + i});
        }
        mTemperature.mHardware->SendPoints(temperature);
        // The GPS pointers are null until AddSensors has run, so a test that adds only the
        // temperature sensor can still record. Testing one is enough because AddSensors sets all
        // three together.
        if (mLatitude) {
            mLatitude->SendPoints(latitude);
            mLongitude->SendPoints(longitude);
            mAltitude->SendPoints(altitude);
        }
        mRepository->StopCollectingRunData();
    }

    // A text column outside the runs.
    void AddNotes(const QStringList& texts)
    {
        // The assertions here return from this helper only; the calling test goes on with the
        // failure recorded.
        const ZDataToken token = mRepository->AddUserEnteredData("Notes", ZData::DataType::Text, false);
        mNotes = dynamic_cast<ZUserEnteredDataMeasurement*>(mRepository->FindDataSource(token.GetDataSourceID()));
        ASSERT_NE(mNotes, nullptr);
        QList<ExperimentUID> sets;
        mNotes->GetDataSetIDList(sets, ZData::DataSetFilter::NormalSets);
        // The first normal set is reused if there is one; otherwise a set is created.
        ExperimentUID set = sets.isEmpty() ? ExperimentUID() : sets.first();
        if (sets.isEmpty())
            mNotes->CreateUEDDataSet(set, "Notes set");
        ZData::IDataEdit* edit = mNotes->GetDataEdit(set);
        ASSERT_NE(edit, nullptr);
        for (const QString& text : texts) {
            // The current size serves as the next position, so notes added to an empty set sit at
            // 0, 1, 2 and so on. The cast relies on the edit interface being that of a ZDataSet.
            const unsigned int row = static_cast<ZDataSet*>(edit)->GetDataSize();
            ASSERT_EQ(edit->AppendDataValue(ZDataValue(double(row)), ZStringValue(text)), ZData::DataError::NoError);
        }
    }

    // The whole experiment of the fixture.
    void MakeExperiment()
    {
        // The runs end at 2.5 s and 1.0 s, so the columns of run 2 are shorter than those of run
        // 1, and the four notes match neither length.
        AddSensors();
        Record(1, 6);
        Record(2, 3);
        AddNotes({"plain", "a, b", "say \"hi\"", "two\nlines"});
    }

    // The directory belongs to the fixture object and is removed with it, so files need no
    // cleaning up.
    QString Path(const QString& name) const { return QDir(mFiles.path()).filePath(name); }
    // A file that cannot be opened gives an empty array, the same as an empty file.
    static QByteArray Read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static QString ReadText(const QString& path)
    {
        // A leading UTF-8 byte order mark is dropped so that tests can compare the text from its
        // first real character.
        QByteArray bytes = Read(path);
        if (bytes.startsWith("\xEF\xBB\xBF"))
            bytes.remove(0, 3);
        return QString::fromUtf8(bytes);
    }
    // The tab-separated time-aligned export as a table.
    QList<QList<QString>> Table(ZData::ZAlignmentMode::Enum mode = ZData::ZAlignmentMode::Time_Interleaved)
    {
        ZDataExport exporter(false, true);
        ListStream list("\t", "\n");
        // EXPECT is used because ASSERT needs a function that returns void.
        EXPECT_TRUE(exporter.ExportAllDataToListStream(list, mode, ZDataExport::kNoRowLimit));
        QList<QList<QString>> rows = list.Rows();
        // The last line feed leaves one empty row behind.
        if (!rows.isEmpty() && rows.last() == QList<QString>({QString()}))
            rows.removeLast();
        return rows;
    }

    Sensor mTemperature{};
    // Null until AddSensors runs.
    OstranaTest::FakeSensor* mGPS = nullptr;
    OstranaTest::FakeMeasurement* mLatitude = nullptr;
    OstranaTest::FakeMeasurement* mLongitude = nullptr;
    OstranaTest::FakeMeasurement* mAltitude = nullptr;
    ZUserEnteredDataMeasurement* mNotes = nullptr;
    QTemporaryDir mFiles;
};
