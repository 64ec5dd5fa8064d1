// The map: the GPS sensor's track on inputs 0 and 1, the attached measurement
// on input 2, pages of track points, the whole run with its range, a symbol
// per run, the GPS sensor coming and going, and the symbol map in the XML.
#include "ViewModels/DisplayFixture.h"

#include "viewmodels/GISMapViewModel.h"
#include "viewmodels/ViewModelHandler.h"

#include "Bundles/IDataBundlenD.h"
#include "DataSets/IDataInfo.h"
#include "Sources/ZDataMeasurementEventArgs.h"
#include "Statistics/ZDataStatsEventArgs.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QDomElement>

#include <cmath>
#include <memory>

// Fixture with one map view model. AddGPS and AddSensor supply the sources, request 1 connects the
// track to inputs 0 and 1, and the request built by Attach puts a measurement on input 2.
// InputSource and InputRun then read from the bundle what each input shows.
class GISMapTest : public DisplayTest
{
protected:
    // Plain pointers to a sensor and its two measurements, handed out so that a test can send
    // points and compare ids. The struct deletes nothing.
    struct GPS
    {
        OstranaTest::FakeSensor* mSensor;
        OstranaTest::FakeMeasurement* mLongitude;
        OstranaTest::FakeMeasurement* mLatitude;
    };

    void SetUp() override
    {
        DisplayTest::SetUp();
        mMap = std::make_unique<GISMapViewModel>(ExperimentUID(QUuid::createUuid()));
    }
    // The map goes before the base fixture takes down the hardware and repository it works with.
    void TearDown() override
    {
        mMap.reset();
        DisplayTest::TearDown();
    }
    // Builds a GPS sensor with a 0.1 s period. The measurement ids are parameters because they
    // depend on the sensor id: the tests use 6 and 5 for longitude and latitude with 2038, but 1
    // and 0 with 2017 and 237.
    GPS AddGPS(int sensorID, int longitudeID, int latitudeID)
    {
        OstranaTest::FakeSensor* sensor = mHardware->AddSensor(NewHardwareID(), QStringLiteral("GPS"), sensorID);
        sensor->mSamplePeriod = 0.1;
        sensor->mDefaultPeriod = 0.1;
        OstranaTest::FakeMeasurement* longitude = Announce(sensor, QStringLiteral("Longitude"), "1", 2);
        longitude->mID = longitudeID;
        longitude->mRegularInterval = 0.1;
        OstranaTest::FakeMeasurement* latitude = Announce(sensor, QStringLiteral("Latitude"), "1", 2);
        latitude->mID = latitudeID;
        latitude->mRegularInterval = 0.1;
        Zelka::SensorEventArgs args(sensor);
        // The event is raised by hand and last, when both measurements have their ids and
        // intervals, so a handler that looks for them finds a finished sensor.
        mHardware->SensorAdded.Raise(*mHardware, args);
        return GPS{sensor, longitude, latitude};
    }
    // One run of a track of n points with the attached values 1 to n.
    void RecordTrack(const GPS& gps, const Sensor& attached, int n)
    {
        // A failed assertion in this helper only leaves the helper; the calling test goes on with
        // its next statement.
        Namespaces::ZNumberedObjectID run;
        ASSERT_TRUE(mControl->StartRecording(run));
        std::vector<std::pair<double, double>> longitude, latitude, values;
        // Point i lies at 0.1 * i seconds with longitude 10 + i, latitude 50 + i and value 1 + i.
        // For i = 1 that is 11, 51 and 2 at 0.1 s. The three series share their times, so their
        // rows line up one to one.
        for (int i = 0; i < n; ++i) {
            longitude.emplace_back(0.1 * i, 10.0 + i);
            latitude.emplace_back(0.1 * i, 50.0 + i);
            values.emplace_back(0.1 * i, 1.0 + i);
        }
        gps.mLongitude->SendPoints(longitude);
        gps.mLatitude->SendPoints(latitude);
        attached.mHardware->SendPoints(values);
        mControl->StopActivity();
        // Waiting for Idle lets a test call this helper repeatedly, with each call recording a run
        // of its own.
        ASSERT_TRUE(Settle([&] { return mControl->GetState() == ExperimentControls::State::Idle; }));
    }
    // Only builds the request text. The caller sends it, and may do so through Ask or AskResult.
    std::string Attach(const Sensor& attached, int run)
    {
        return "{\"Function\":2,\"MeasurementEUID\":\"" + Braced(attached.mHardware->GetExperimentUID())
               + "\",\"UnitType\":0,\"RunNumber\":" + std::to_string(run) + "}";
    }
    // An input without a source gives a null id, which the disconnect test relies on.
    ExperimentUID InputSource(unsigned int input) const
    {
        return mMap->GetDataBundle()->GetDataTokenForInput(input).GetDataSourceID();
    }
    // Returns 0 when the input has no data set. The runs in these tests are numbered from 1, so 0
    // cannot be mistaken for one.
    unsigned int InputRun(unsigned int input) const
    {
        ZData::IDataInfo* set = mMap->GetDataBundle()->GetInputDataInfo(input);
        return set ? set->GetDataGroupNumber() : 0;
    }

    std::unique_ptr<GISMapViewModel> mMap;
};

TEST_F(GISMapTest, RequestOneConnectsTheTrackOfTheFirstGPSSensor)
{
    // With no GPS sensor present the request still gets a regular answer that says it is not
    // connected.
    EXPECT_NE(Ask(*mMap, R"({"Function":1,"RunNumber":1})").find(R"("IsConnected": false)"), std::string::npos);

    // 2017 only when no 2038 or 237 is there.
    const GPS late = AddGPS(2017, 1, 0);
    // Set directly on the fake, so no connection event is raised: the sensor is known but marked
    // as not connected.
    late.mSensor->mConnected = false;
    // A second view model takes the fallback case, so mMap has not been connected to the 2017
    // sensor when it is asked below.
    GISMapViewModel other{ExperimentUID(QUuid::createUuid())};
    const rapidjson::Document fallback = AskResult(other, R"({"Function":1,"RunNumber":1})");
    EXPECT_FALSE(fallback["IsConnected"].GetBool());
    EXPECT_FALSE(fallback.HasMember("Longitude")) << "values only while the sensor is connected";
    // The inputs are connected to the sensor's measurements even though it is not connected; only
    // the position values are missing from the reply.
    EXPECT_EQ(other.GetDataBundle()->GetDataTokenForInput(0).GetDataSourceID(), late.mLongitude->GetExperimentUID());
    EXPECT_EQ(other.GetDataBundle()->GetDataTokenForInput(1).GetDataSourceID(), late.mLatitude->GetExperimentUID());

    const GPS gps = AddGPS(2038, 6, 5);
    // Both sensors are known now. The one with id 2038 is chosen although it was added later, so
    // the sensor id decides and not the order of arrival.
    const rapidjson::Document result = AskResult(*mMap, R"({"Function":1,"RunNumber":1})");
    EXPECT_TRUE(result["IsConnected"].GetBool());
    EXPECT_TRUE(result.HasMember("Longitude") && result.HasMember("Latitude"));
    EXPECT_EQ(InputSource(0), gps.mLongitude->GetExperimentUID()) << "2038 before 2017; measurement 6";
    EXPECT_EQ(InputSource(1), gps.mLatitude->GetExperimentUID()) << "measurement 5";

    // A missing run number gives no result, and one sent as a string is refused with the invalid
    // parameters code -32602.
    EXPECT_FALSE(HasResult(Ask(*mMap, R"({"Function":1})")));
    EXPECT_NE(Ask(*mMap, R"({"Function":1,"RunNumber":"1"})").find("-32602"), std::string::npos);
}

TEST_F(GISMapTest, TheTrackFollowsTheRunOfTheAttachedMeasurement)
{
    const GPS gps = AddGPS(237, 1, 0);
    const Sensor force = AddSensor("Force", 2001);
    RecordTrack(gps, force, 3);
    RecordTrack(gps, force, 4);
    // The track starts on run 1. Attaching the measurement with run 2 then moves inputs 0 and 1
    // along, which keeps the three inputs on one run, while the source of the track stays the
    // same.
    AskResult(*mMap, R"({"Function":1,"RunNumber":1})");
    const rapidjson::Document attached = AskResult(*mMap, Attach(force, 2));
    EXPECT_EQ(attached["RunNumber"].GetUint(), 2u);
    EXPECT_EQ(InputRun(0), 2u);
    EXPECT_EQ(InputRun(1), 2u);
    EXPECT_EQ(InputRun(2), 2u);
    EXPECT_EQ(InputSource(0), gps.mLongitude->GetExperimentUID());
    EXPECT_FALSE(HasResult(Ask(*mMap, R"({"Function":2,"RunNumber":1})"))) << "UnitType is required";
}

TEST_F(GISMapTest, PagesOfTrackPointsAndTheWholeRun)
{
    const GPS gps = AddGPS(2038, 6, 5);
    const Sensor force = AddSensor("Force", 2001);
    // Both the page request and the whole-run request report DataError 8 as long as input 2 has no
    // measurement.
    EXPECT_NE(Ask(*mMap, R"({"Function":3,"BeginDataIndex":0,"ReadCount":5,"RunNumber":1})")
                      .find(R"("DataError": 8)"),
              std::string::npos)
            << "nothing attached yet";
    EXPECT_NE(Ask(*mMap, R"({"Function":4,"RunNumber":1})").find(R"("DataError": 8)"), std::string::npos);
    RecordTrack(gps, force, 5);
    AskResult(*mMap, R"({"Function":1,"RunNumber":1})");
    AskResult(*mMap, Attach(force, 1));
    // The rows are aligned some time after the inputs are connected, so the pages may only be
    // asked for once the five rows are there.
    ASSERT_TRUE(Settle([&] { return mMap->GetDataBundle()->GetAlignedDataSize() >= 5; }));

    // Rows 0 and 1 of 5 fill this page, so more data remains. The second point is i = 1 of
    // RecordTrack: longitude 11, latitude 51 and value 2.
    const rapidjson::Document full = AskResult(*mMap, R"({"Function":3,"BeginDataIndex":0,"ReadCount":2,"RunNumber":1})");
    ASSERT_EQ(full["Data"].Size(), 2u);
    EXPECT_TRUE(full["HasMoreData"].GetBool());
    EXPECT_EQ(full["RunNumber"].GetUint(), 1u);
    const rapidjson::Value& point = full["Data"][1];
    EXPECT_DOUBLE_EQ(point["Longitude"].GetDouble(), 11.0);
    EXPECT_DOUBLE_EQ(point["Latitude"].GetDouble(), 51.0);
    EXPECT_DOUBLE_EQ(point["AttachedMeasurementValue"].GetDouble(), 2.0);
    EXPECT_FALSE(point["IsValueEmpty"].GetBool());
    EXPECT_FALSE(std::string(point["LongitudeFormatted"].GetString()).empty());
    EXPECT_TRUE(point.HasMember("LatitudeFormatted") && point.HasMember("AttachedMeasurementFormatted"));

    // Ten rows are asked for from row 3, but only rows 3 and 4 exist. The page is cut to those two
    // and reports no more data.
    const rapidjson::Document rest = AskResult(*mMap, R"({"Function":3,"BeginDataIndex":3,"ReadCount":10,"RunNumber":1})");
    EXPECT_EQ(rest["Data"].Size(), 2u);
    EXPECT_FALSE(rest["HasMoreData"].GetBool());

    // The condition is constantly false, so this just processes events until the time is up.
    // Change events left over from the recording arrive now and are not blamed on the request
    // below.
    Settle([] { return false; }, 200);
    const int changes = Events("DataInterfaceDataChanged").size();
    const rapidjson::Document all = AskResult(*mMap, R"({"Function":4,"RunNumber":1})");
    EXPECT_EQ(all["Data"].Size(), 5u);
    // The attached values run from 1 to 5, so these are the range of the whole run and not of a
    // page.
    EXPECT_DOUBLE_EQ(all["MinValue"].GetDouble(), 1.0);
    EXPECT_DOUBLE_EQ(all["MaxValue"].GetDouble(), 5.0);
    EXPECT_TRUE(all.HasMember("MinValueFormatted") && all.HasMember("MaxValueFormatted"));
    // A second full wait gives a delayed change event the time to show up before the counts are
    // compared.
    Settle([] { return false; }, 200);
    EXPECT_EQ(Events("DataInterfaceDataChanged").size(), changes)
            << "the temporary realignment is silent " << Events("DataInterfaceDataChanged").join("|").toStdString();
    // After the whole run was read, the attached input still shows run 1.
    EXPECT_EQ(InputRun(2), 1u);

    EXPECT_FALSE(HasResult(Ask(*mMap, R"({"Function":3,"BeginDataIndex":0,"RunNumber":1})")));
    // A negative start row is refused as an invalid parameter, not raised to 0.
    EXPECT_NE(Ask(*mMap, R"({"Function":3,"BeginDataIndex":-1,"ReadCount":1,"RunNumber":1})").find("-32602"),
              std::string::npos);
}

TEST_F(GISMapTest, NewRunsTakeTheSymbolsInTurnAndDeletedOnesAreNotReused)
{
    // Three symbols exist, with indexes 0 to 2. An index on either side of that range gives an
    // empty name.
    EXPECT_EQ(GISMapViewModel::GetDataSymbolStringName(0), "circle");
    EXPECT_EQ(GISMapViewModel::GetDataSymbolStringName(1), "diamond");
    EXPECT_EQ(GISMapViewModel::GetDataSymbolStringName(2), "square");
    EXPECT_EQ(GISMapViewModel::GetDataSymbolStringName(-1), "");
    EXPECT_EQ(GISMapViewModel::GetDataSymbolStringName(3), "");

    const GPS gps = AddGPS(2038, 6, 5);
    const Sensor force = AddSensor("Force", 2001);
    // The track is connected before the first recording, so the map is already following the GPS
    // sensor when the runs are made.
    AskResult(*mMap, R"({"Function":1,"RunNumber":1})");
    for (int run = 0; run < 4; ++run)
        RecordTrack(gps, force, 2);
    const QMap<quint32, qint32> symbols = mMap->GetRunSymbolMap();
    ASSERT_EQ(symbols.size(), 4);
    // Symbols are handed out in the order of the runs and start again after the third: runs 1 to 4
    // get 0, 1, 2 and 0.
    EXPECT_EQ(symbols.value(1), 0);
    EXPECT_EQ(symbols.value(2), 1);
    EXPECT_EQ(symbols.value(3), 2);
    EXPECT_EQ(symbols.value(4), 0);
    const rapidjson::Document list = AskResult(
            *mMap, "{\"Function\":5,\"MeasurementEUID\":\"" + Braced(force.mHardware->GetExperimentUID()) + "\"}");
    ASSERT_EQ(list["RunList"].Size(), 4u);
    // List entry 1 is run 2, which has symbol 1 and therefore the name "diamond".
    EXPECT_EQ(std::string(list["RunList"][1]["DataSymbol"].GetString()), "diamond");
    EXPECT_EQ(list["RunList"][3]["RunNumber"].GetUint(), 4u);
    EXPECT_FALSE(std::string(list["RunList"][0]["RunName"].GetString()).empty());
    // A null measurement id is answered with an empty list and not with an error.
    EXPECT_EQ(AskResult(*mMap, R"({"Function":5,"MeasurementEUID":"{00000000-0000-0000-0000-000000000000}"})")
                      ["RunList"].Size(),
              0u);

    // Run 2 goes; the next run takes the current symbol, not the freed one.
    ZData::IDataMeasurement* longitude = mRepository->GetDataMeasurement(gps.mLongitude->GetExperimentUID());
    ASSERT_NE(longitude, nullptr);
    // The event is built by hand and passed straight to the handler; the repository is not asked
    // to delete anything. The data info of run 2 must therefore still be found here, as the event
    // refers to it.
    ZData::ZDataSetDeletedEventArgs deleted(ExperimentUID(), longitude->GetDataInfo(ZData::DataParameter::DataGroup::Run, 2), false);
    mMap->OnDataSetDeleted(*longitude, deleted);
    EXPECT_FALSE(mMap->GetRunSymbolMap().contains(2));
    RecordTrack(gps, force, 2);
    // Run 4 took symbol 0, so the turn stands at 1, and run 5 gets that. Removing run 2 from the
    // map does not move the turn.
    EXPECT_EQ(mMap->GetRunSymbolMap().value(5), 1);
}

TEST_F(GISMapTest, StatisticsCompleteWritesNumbersThePageCanRead)
{
    const GPS gps = AddGPS(2038, 6, 5);
    const Sensor force = AddSensor("Force", 2001);
    RecordTrack(gps, force, 3);
    AskResult(*mMap, R"({"Function":1,"RunNumber":1})");
    AskResult(*mMap, Attach(force, 1));
    ZData::IDataBundlenD* bundle = mMap->GetDataBundle();
    // The expected text uses the bundle's own formatter for the attached input, so the test does
    // not depend on how many digits that formatter shows.
    ZNumberFormatter formatter = bundle->GetCurrentNumberFormatterForInput(2);

    ZStatisticsInfo info;
    info.mInputValue = 2;
    info.mDataSetID = bundle->GetDataTokenForInput(2).GetDataSetID();
    // The order matters: the first entry is reported as the minimum and the second as the maximum.
    info.mStatistics = {ZPhysicalQuantity(1.0, ZData::UnitType::Unitless),
                        ZPhysicalQuantity(3.0, ZData::UnitType::Unitless)};
    ZData::ZDataStatsEventArgs args(info);
    // The statistics worker's own events for the attached input come first.
    Settle([] { return false; }, 300);
    // The plain values are expected in exponent form with nine decimals, without quotes, while the
    // formatted ones are quoted strings.
    const QString expected = QStringLiteral("RunNumber:1, MinValue:1.000000000E+00, MaxValue:3.000000000E+00, "
                                            "MinValueFormatted:\"%1\", MaxValueFormatted:\"%2\"")
                                     .arg(formatter.FormatString(1.0), formatter.FormatString(3.0));
    // The count is taken before the handler is called, so that the checks below look only at
    // events raised after this point.
    const int before = Events("StatisticsComplete").size();
    mMap->OnDataStatsChanged(*bundle, args);
    ASSERT_TRUE(Settle([&] { return Events("StatisticsComplete").size() > before; }));
    // The new events are searched for the expected text instead of reading only the last one, so
    // another event in between does no harm.
    EXPECT_TRUE(Events("StatisticsComplete").mid(before).contains(expected))
            << Events("StatisticsComplete").join("|").toStdString();

    // Empty statistics: numbers the script reads, not Qt's "NAN".
    info.mStatistics.clear();
    // The same info is used again, and a new argument object is built after it has been changed.
    ZData::ZDataStatsEventArgs empty(info);
    const int full = Events("StatisticsComplete").size();
    mMap->OnDataStatsChanged(*bundle, empty);
    ASSERT_TRUE(Settle([&] { return Events("StatisticsComplete").size() > full; }));
    const QString text = Events("StatisticsComplete").last();
    EXPECT_TRUE(text.startsWith(QStringLiteral("RunNumber:1, MinValue:NaN, MaxValue:NaN, "))) << text.toStdString();
    // Both MinValue and MaxValue end in "Value", so this one case-sensitive search covers the two
    // plain numbers. The formatted fields do not match it.
    EXPECT_FALSE(text.contains(QStringLiteral("Value:NAN"))) << text.toStdString();

    // Other inputs raise nothing.
    info.mInputValue = 0;
    ZData::ZDataStatsEventArgs other(info);
    const int now = Events("StatisticsComplete").size();
    mMap->OnDataStatsChanged(*bundle, other);
    QCoreApplication::processEvents();
    EXPECT_EQ(Events("StatisticsComplete").size(), now);
}

TEST_F(GISMapTest, AGPSSensorComingAndGoingTellsThePage)
{
    const GPS gps = AddGPS(2038, 6, 5);
    const GPS other = AddGPS(2017, 1, 0);
    // The arrival of this sensor is ignored: it can serve as a fallback for request 1, but it does
    // not raise the event.
    mHardware->SetSensorConnected(other.mSensor, true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(Events("GPSSensorConnected").isEmpty()) << "2017 only answers request 1";

    mHardware->SetSensorConnected(gps.mSensor, true);
    ASSERT_TRUE(Settle([&] { return Events("GPSSensorConnected").size() == 1; }));
    EXPECT_EQ(Events("GPSSensorConnected").last(),
              QStringLiteral("SensorEUID:\"%1\", IsConnected:1").arg(gps.mSensor->GetUniqueID().toString(QUuid::WithBraces)));
    // The inputs were connected by the sensor's arrival alone; request 1 was not sent in this
    // test.
    EXPECT_EQ(InputSource(0), gps.mLongitude->GetExperimentUID());
    EXPECT_EQ(InputSource(1), gps.mLatitude->GetExperimentUID());

    // Input 0 already shows data: nothing changes.
    RecordTrack(gps, AddSensor("Force", 2001), 2);
    ASSERT_TRUE(mMap->GetDataBundle()->IsInputConnectedToData(0));
    mHardware->SetSensorConnected(gps.mSensor, true);
    QCoreApplication::processEvents();
    EXPECT_EQ(Events("GPSSensorConnected").size(), 1);

    mHardware->SetSensorConnected(other.mSensor, false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(Events("GPSSensorDisconnected").isEmpty()) << "not the sensor of the track";
    // Losing the sensor of the track raises the event and also clears inputs 0 and 1, so their
    // source ids become null.
    mHardware->SetSensorConnected(gps.mSensor, false);
    ASSERT_TRUE(Settle([&] { return Events("GPSSensorDisconnected").size() == 1; }));
    EXPECT_TRUE(Events("GPSSensorDisconnected").last().endsWith(QStringLiteral(", IsConnected:0")));
    EXPECT_TRUE(InputSource(0).isNull());
    EXPECT_TRUE(InputSource(1).isNull());
    // The location request is still answered after the sensor is gone, with IsConnected false and
    // a longitude of 0.
    const rapidjson::Document location = AskResult(*mMap, R"({"Function":6})");
    EXPECT_FALSE(location["IsConnected"].GetBool());
    EXPECT_EQ(location["Longitude"].GetDouble(), 0.0);
}

TEST_F(GISMapTest, TheSymbolMapIsSavedAndOpened)
{
    const GPS gps = AddGPS(2038, 6, 5);
    const Sensor force = AddSensor("Force", 2001);
    AskResult(*mMap, R"({"Function":1,"RunNumber":1})");
    // Two runs take symbols 0 and 1, so the next symbol in turn is 2. The saved XML must hold both
    // the two pairs and that position.
    RecordTrack(gps, force, 2);
    RecordTrack(gps, force, 2);
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("ViewModel"));
    mMap->Save(element);
    QDomElement map = element.firstChildElement(QStringLiteral("RunSymbolMap"));
    ASSERT_EQ(map.elementsByTagName(QStringLiteral("RunAndSymbol")).size(), 2);
    // The entries are written in run order: the first child is run 1, and the last is run 2 with
    // symbol 1.
    EXPECT_EQ(map.firstChildElement().attribute(QStringLiteral("RunNumber")), QStringLiteral("1"));
    EXPECT_EQ(map.lastChildElement().attribute(QStringLiteral("RunSymbol")), QStringLiteral("1"));
    EXPECT_EQ(element.firstChildElement(QStringLiteral("CurrentRunSymbol")).attribute(QStringLiteral("CurrentRunSymbol")),
              QStringLiteral("2"));

    GISMapViewModel opened{ExperimentUID(QUuid::createUuid())};
    QDomElement none = document.createElement(QStringLiteral("ViewModel"));
    // An element without saved symbols opens to an empty map with the turn at 0. Opening the
    // filled element on the same object then brings in the saved state.
    opened.Open(none);
    EXPECT_TRUE(opened.GetRunSymbolMap().isEmpty());
    EXPECT_EQ(opened.GetCurrentRunSymbol(), 0);
    opened.Open(element);
    EXPECT_EQ(opened.GetRunSymbolMap(), mMap->GetRunSymbolMap());
    // The turn is restored along with the map; otherwise the next run after opening would start
    // again at symbol 0.
    EXPECT_EQ(opened.GetCurrentRunSymbol(), 2);

    ViewModelHandler handler;
    ExperimentUID id(QUuid::createUuid());
    EXPECT_NE(dynamic_cast<GISMapViewModel*>(handler.CreateViewModel(ViewModelType::GISMap, id)), nullptr);
}

// Three typed columns on the map's inputs: a latitude recorded before the
// recording proper (attribute 0x400) leaves its row out, an empty one is listed
// as an empty point.
TEST_F(GISMapTest, PreRecordingRowsAreLeftOutAndAnEmptyLatitudeIsAnEmptyPoint)
{
    // Three typed columns of run 1: the map keeps its three inputs on one run.
    const auto column = [&](const QString& name, const QVector<double>& values) -> ZData::IDataInfo* {
        const ZDataToken token = mRepository->AddUserEnteredData(name, ZData::DataType::Numeric, true);
        auto* made = dynamic_cast<ZUserEnteredDataMeasurement*>(mRepository->FindDataSource(token.GetDataSourceID()));
        // Failures are reported by a null return, since GoogleTest's ASSERT macros cannot be used
        // in a function that returns a value. The caller checks the three results.
        if (!made)
            return nullptr;
        ZData::IDataInfo* set = made->GetDataInfo(ZData::DataParameter::DataGroup::Run, 1);
        // The run is created only if the column does not have it yet, and is then looked up again
        // to get its data info.
        if (!set) {
            ExperimentUID id;
            made->CreateUEDDataSet(id, QStringLiteral("Run 1"), 1);
            set = made->GetDataInfo(ZData::DataParameter::DataGroup::Run, 1);
        }
        ZData::IDataEdit* edit = set ? made->GetDataEdit(set->GetSetID()) : nullptr;
        // Without an edit interface the loop does not run and null is returned. Otherwise row i
        // gets time i and its value, so row 2 lies at 2.0 in the three columns and they align row
        // by row.
        for (int i = 0; edit && i < values.size(); ++i)
            edit->SetDataAtIndex(unsigned(i), ZDataValue(double(i)), ZDataValue(values[i]));
        return edit ? set : nullptr;
    };
    ZData::IDataInfo* sets[3] = {column(QStringLiteral("Lon"), {10.0, 11.0, 12.0, 13.0}),
                                 column(QStringLiteral("Lat"), {50.0, 51.0, 52.0, 53.0}),
                                 column(QStringLiteral("Value"), {1.0, 2.0, 3.0, 4.0})};
    for (ZData::IDataInfo* set : sets)
        ASSERT_NE(set, nullptr);
    // The helper returned only the data set, so the column is looked up again through its source
    // id to change two of its rows.
    auto* latitude = dynamic_cast<ZUserEnteredDataMeasurement*>(mRepository->FindDataSource(
            sets[1]->GetDataToken().GetDataSourceID()));
    ASSERT_NE(latitude, nullptr);
    ZData::IDataEdit* edit = latitude->GetDataEdit(sets[1]->GetSetID());
    ASSERT_NE(edit, nullptr);
    // Row 1 keeps its number 51 and gains only the attribute, so if it is missing from the page,
    // the attribute is the reason. Row 2 becomes an empty value without the attribute.
    ASSERT_EQ(edit->SetDataAtIndex(1, ZDataValue(1.0), ZDataValue(0x400u, 51.0)), ZData::DataError::NoError);
    ASSERT_EQ(edit->SetDataAtIndex(2, ZDataValue(2.0), ZDataValue()), ZData::DataError::NoError);
    ZData::IDataBundlenD* bundle = mMap->GetDataBundle();
    ASSERT_NE(bundle, nullptr);
    // The inputs are connected on the bundle directly, without requests 1 and 2, because no GPS
    // sensor exists in this test.
    for (unsigned int input = 0; input < 3; ++input)
        bundle->ConnectInputToData(input, sets[input]->GetDataToken());
    bundle->CompleteAlignment(0xFFFFFFFFu, false);
    // The marked row and the empty one still count as aligned rows, so four are expected here.
    // Leaving one out is the work of the page request.
    ASSERT_TRUE(Settle([&] { return bundle->GetAlignedDataSize() >= 4; }))
            << bundle->GetAlignedDataSize() << " " << bundle->GetDataSizeForInput(0) << " "
            << bundle->GetDataSizeForInput(1) << " " << bundle->GetDataSizeForInput(2);
    // The attribute is read back through the bundle first. If it were lost on the way, the page
    // check below would fail for a different reason.
    ZDataValue marked;
    ASSERT_EQ(bundle->GetDataFromInput(1, 1, marked), ZData::DataError::NoError);
    ASSERT_EQ(marked.GetAttributes() & 0x400u, 0x400u) << "the typed value keeps its attribute";

    // The reply contains NaN, which is not a valid JSON number, so it is searched as text and not
    // parsed.
    const std::string page = Ask(*mMap, R"({"Function":3,"BeginDataIndex":0,"ReadCount":10,"RunNumber":1})");
    size_t points = 0;
    // The search includes the closing quote and the colon, so "LongitudeFormatted" is not counted.
    // Four rows less the marked one leave three points.
    for (size_t at = page.find("\"Longitude\":"); at != std::string::npos; at = page.find("\"Longitude\":", at + 1))
        ++points;
    EXPECT_EQ(points, 3u) << page;
    EXPECT_EQ(page.find("\"Longitude\": 11"), std::string::npos) << "the row of 0x400 is left out";
    const size_t empty = page.find("\"Longitude\": 12");
    ASSERT_NE(empty, std::string::npos) << page;
    // Cuts from this longitude to the next closing brace, so the latitude and the empty flag found
    // below belong to this point and not to a neighbour.
    const std::string point = page.substr(empty, page.find('}', empty) - empty);
    EXPECT_NE(point.find("\"Latitude\": NaN"), std::string::npos) << point;
    EXPECT_NE(point.find("\"IsValueEmpty\": true"), std::string::npos) << point;
    // The row after the empty one is a normal point again, so the empty flag is set per point.
    const size_t full = page.find("\"Longitude\": 13");
    ASSERT_NE(full, std::string::npos);
    EXPECT_NE(page.substr(full, page.find('}', full) - full).find("\"IsValueEmpty\": false"), std::string::npos);
    EXPECT_NE(page.find("\"HasMoreData\": false"), std::string::npos);
    EXPECT_NE(Ask(*mMap, R"({"Function":3,"BeginDataIndex":0,"ReadCount":2,"RunNumber":1})").find("\"HasMoreData\": true"),
              std::string::npos)
            << "a full page of a set that holds data";
}
