// The spectrum display: spectrum bundles normalised all at once, the sample
// period of a measurement's sensor, its own anchor point, trigger options
// that leave the hardware trigger and the framing off, and the
// "FFTNormalizeData" element.
#include "ViewModels/DisplayFixture.h"

#include "viewmodels/FFTViewModel.h"
#include "viewmodels/ViewModelHandler.h"

#include "Bundles/IDataBundleFFT.h"

#include <QDomDocument>
#include <QDomElement>

#include <memory>

namespace {

// Poked selection records, as the graph's selection tracking leaves them.
class ProbedFFT : public FFTViewModel
{
public:
    using FFTViewModel::FFTViewModel;
    // The reference names the slot in mSelections itself, so a record created here is stored under
    // the id and not in a local pointer. A second call for the same id finds that record and only
    // overwrites its row.
    void RecordAnchor(const ExperimentUID& dataInterfaceID, double row)
    {
        GraphSelection*& selection = mSelections[dataInterfaceID];
        if (!selection)
            selection = new GraphSelection;
        selection->mAnchorIndex = row;
    }
};

} // namespace

// Fixture with one spectrum view model that has a plot area and the time source already requested.
// A test goes on with AddSensor, a recording, AddAxis and then Plot; Plot needs the axis id that
// AddAxis returns, and run 1 must have been recorded by then.
class FFTTest : public DisplayTest
{
protected:
    // The base set-up goes first because mRepository is used below. The plot area is requested
    // before anything else since AddAxis puts its id into the request; a failed assertion here
    // makes GoogleTest skip the test body, while TearDown still runs.
    void SetUp() override
    {
        DisplayTest::SetUp();
        mFFT = std::make_unique<ProbedFFT>(ExperimentUID(QUuid::createUuid()));
        mArea = JSONText::StringMember(AskResult(*mFFT, R"({"Function":39,"PlotAreaID":null})"), "PlotAreaID");
        ASSERT_FALSE(mArea.empty());
        const ZDataToken time = mRepository->GetTimeDataToken();
        AskResult(*mFFT, "{\"Function\":1,\"MeasurementEUID\":\"" + Braced(time.GetDataSourceID())
                                 + "\",\"UnitType\":256,\"AxisID\":null}");
    }
    // Reverse of SetUp: the view model is destroyed while the base fixture's repository and
    // hardware are still there.
    void TearDown() override
    {
        mFFT.reset();
        DisplayTest::TearDown();
    }
    // The axis takes its unit type from the sensor's own measurement, so the sensor must have been
    // added before. The reply's axis id is what Plot and Anchor expect.
    std::string AddAxis(const Sensor& sensor)
    {
        return JSONText::StringMember(
                AskResult(*mFFT, "{\"Function\":2,\"UnitType\":" + std::to_string(int(sensor.mHardware->GetUnitType()))
                                         + ",\"PlotAreaID\":\"" + mArea + "\",\"MeasurementEUID\":\""
                                         + Braced(sensor.mHardware->GetExperimentUID()) + "\"}"),
                "AxisID");
    }
    // Run 1 of the sensor on a new axis: the data interface's id.
    std::string Plot(const std::string& axis)
    {
        // The run number is fixed at 1, so a sensor that took no part in the first recording has
        // nothing to plot here. Callers check that the returned id is not empty.
        return JSONText::StringMember(AskResult(*mFFT, "{\"Function\":4,\"RunNumber\":1,\"AxisID\":\"" + axis + "\"}"),
                                      "DataInterfaceID");
    }
    // The bundle type is compared before the static_cast, because the cast itself checks nothing.
    // A null bundle or one of another type gives null.
    static ZData::IDataBundleFFT* Spectrum(ZData::IDataBundle* bundle)
    {
        return bundle && bundle->GetBundleType() == 3 ? static_cast<ZData::IDataBundleFFT*>(bundle) : nullptr;
    }
    // Both ids go into the request as they stand, so the caller supplies the quotes. The raw reply
    // is returned because the tests search it for ConnectError codes and for an empty result.
    std::string Anchor(const std::string& axis, const std::string& dataInterface)
    {
        return Ask(*mFFT, "{\"Function\":11,\"AxisID\":" + axis + ",\"DataInterfaceID\":" + dataInterface + "}");
    }

    std::unique_ptr<ProbedFFT> mFFT;
    std::string mArea;
};

// Three spectra are connected before normalisation is switched on and a fourth afterwards. This
// covers both ways a bundle can get the flag: from the request itself and from the view model's
// stored state at connection.
TEST_F(FFTTest, EveryDataInterfaceIsASpectrumAndNormalisationReachesThemAll)
{
    const Sensor a = AddSensor("A", 2001, 0.001);
    const Sensor b = AddSensor("B", 2002, 0.001);
    const Sensor c = AddSensor("C", 2003, 0.001);
    const Sensor d = AddSensor("D", 2004, 0.001);
    Namespaces::ZNumberedObjectID run;
    ASSERT_TRUE(mControl->StartRecording(run));
    // Sensor d sends data here as well, although it is plotted only later: its run 1 must exist by
    // then.
    for (const Sensor& sensor : {a, b, c, d})
        sensor.mHardware->SendSeries(0.0, 0.001, 64);
    // Stopping is not finished when the call returns, so the state is polled until it is Idle
    // before anything is plotted.
    mControl->StopActivity();
    ASSERT_TRUE(Settle([&] { return mControl->GetState() == ExperimentControls::State::Idle; }));
    for (const Sensor& sensor : {a, b, c})
        ASSERT_FALSE(Plot(AddAxis(sensor)).empty());
    ASSERT_EQ(mFFT->GetBundles().size(), 3);
    for (ZData::IDataBundle* bundle : mFFT->GetBundles()) {
        ASSERT_NE(Spectrum(bundle), nullptr);
        EXPECT_FALSE(Spectrum(bundle)->GetFFTNormalization());
    }
    EXPECT_NE(Ask(*mFFT, R"({"Function":26,"NormalizeData":true})").find("\"result\": {}"), std::string::npos);
    for (ZData::IDataBundle* bundle : mFFT->GetBundles())
        EXPECT_TRUE(Spectrum(bundle)->GetFFTNormalization());
    ASSERT_FALSE(Plot(AddAxis(d)).empty());
    ASSERT_EQ(mFFT->GetBundles().size(), 4);
    for (ZData::IDataBundle* bundle : mFFT->GetBundles())
        EXPECT_TRUE(Spectrum(bundle)->GetFFTNormalization()) << "also those connected later";

    // A missing flag and the number 1 in place of a boolean are both refused with -32602, the
    // JSON-RPC code for invalid parameters. The check after the loop shows that a refused request
    // leaves the earlier setting on.
    for (const char* params : {R"({"Function":26})", R"({"Function":26,"NormalizeData":1})"}) {
        const std::string reply = Ask(*mFFT, params);
        EXPECT_NE(reply.find("-32602"), std::string::npos) << params;
        EXPECT_FALSE(HasResult(reply));
    }
    EXPECT_TRUE(mFFT->IsNormalizing());
    EXPECT_EQ(mFFT->GetBundleOwnerDescription(), QStringLiteral("GraphViewModel"));
}

// The period in the reply is that of the sensor, 0.02 here. A typed column has no sensor and a
// random id has no measurement; both are answered with a period of 0 and not with an error.
TEST_F(FFTTest, ThePeriodIsTheSensorsAndZeroForOtherMeasurements)
{
    const Sensor sensor = AddSensor("Voltage", 2001, 0.02);
    const rapidjson::Document period = AskResult(
            *mFFT, "{\"Function\":34,\"measurementEUID\":\"" + Braced(sensor.mHardware->GetExperimentUID()) + "\"}");
    EXPECT_DOUBLE_EQ(period["Period"].GetDouble(), 0.02);
    ZUserEnteredDataMeasurement* column = Column(QStringLiteral("Mass"), {1.0});
    EXPECT_EQ(AskResult(*mFFT, "{\"Function\":34,\"measurementEUID\":\"" + Braced(column->GetID()) + "\"}")["Period"]
                      .GetDouble(),
              0.0);
    EXPECT_EQ(AskResult(*mFFT, "{\"Function\":34,\"measurementEUID\":\"" + Braced(ExperimentUID(QUuid::createUuid()))
                                       + "\"}")["Period"]
                      .GetDouble(),
              0.0);
    // Without the measurement id there is no result, and the same holds for function number 0. An
    // id of the wrong JSON type is reported as invalid parameters.
    EXPECT_FALSE(HasResult(Ask(*mFFT, R"({"Function":34})")));
    EXPECT_FALSE(HasResult(Ask(*mFFT, R"({"Function":0})")));
    EXPECT_NE(Ask(*mFFT, R"({"Function":34,"measurementEUID":5})").find("-32602"), std::string::npos);
}

TEST_F(FFTTest, TheAnchorIsTheMiddleRowOrTheRecordedSelectionRow)
{
    const Sensor sensor = AddSensor("Voltage", 2001, 0.001);
    const std::string axis = AddAxis(sensor);
    const std::string quotedAxis = "\"" + axis + "\"";
    // The checks of the ids.
    const std::string none = "\"{00000000-0000-0000-0000-000000000000}\"";
    const std::string unknown = "\"" + Braced(ExperimentUID(QUuid::createUuid())) + "\"";
    // The axis is judged before the data interface: both ids are bad in the first two requests,
    // yet the code differs with the axis id, 6 for a null one and 18 for an unknown one. With a
    // good axis, a null interface gives 1 and an unknown one 25.
    EXPECT_NE(Anchor(none, unknown).find("\"ConnectError\": 6"), std::string::npos);
    EXPECT_NE(Anchor(unknown, unknown).find("\"ConnectError\": 18"), std::string::npos);
    EXPECT_NE(Anchor(quotedAxis, none).find("\"ConnectError\": 1"), std::string::npos);
    EXPECT_NE(Anchor(quotedAxis, unknown).find("\"ConnectError\": 25"), std::string::npos);

    Namespaces::ZNumberedObjectID run;
    ASSERT_TRUE(mControl->StartRecording(run));
    sensor.mHardware->SendSeries(0.0, 0.001, 256);
    mControl->StopActivity();
    ASSERT_TRUE(Settle([&] { return mControl->GetState() == ExperimentControls::State::Idle; }));
    const std::string id = Plot(axis);
    ASSERT_FALSE(id.empty());
    ZData::IDataBundle* bundle = mFFT->GetBundles().first();
    // The spectrum is filled some time after the plot request. More than two rows are needed so
    // that row 1, used below, differs from the last row: with three rows the last is row 2.
    ASSERT_TRUE(Settle([&] { return bundle->GetAlignedDataSize() > 2; }));
    const unsigned int n = bundle->GetAlignedDataSize();
    const std::string quoted = "\"" + id + "\"";
    const rapidjson::Document middle = AskResult(*mFFT, "{\"Function\":11,\"AxisID\":" + quotedAxis
                                                                 + ",\"DataInterfaceID\":" + quoted + "}");
    // Without a recorded selection the anchor is the row at half the size, rounded down by the
    // integer division: 129 rows would give row 64.
    EXPECT_EQ(middle["DataIndex"].GetUint(), n / 2) << n;
    EXPECT_TRUE(middle.HasMember("AnchorPointX") && middle.HasMember("AnchorPointYStr"));

    // The bundle gets a selection before a row is recorded, so the recorded row is tried in the
    // state where the inputs do have selections.
    bundle->AddSelection(1, 0u, 1u);
    ASSERT_TRUE(bundle->AnyInputHasSelections());
    const ExperimentUID dataInterface(QString::fromStdString(id));
    mFFT->RecordAnchor(dataInterface, 1.0);
    EXPECT_EQ(AskResult(*mFFT, "{\"Function\":11,\"AxisID\":" + quotedAxis + ",\"DataInterfaceID\":" + quoted + "}")
                      ["DataIndex"].GetUint(),
              1u);
    // A recorded row past the spectrum's end reads its last row.
    mFFT->RecordAnchor(dataInterface, double(n + 40));
    // The row is limited to the spectrum: with 129 rows, 169 is recorded and 128 is answered.
    EXPECT_EQ(AskResult(*mFFT, "{\"Function\":11,\"AxisID\":" + quotedAxis + ",\"DataInterfaceID\":" + quoted + "}")
                      ["DataIndex"].GetUint(),
              n - 1);
}

// Connecting a run that is too short for a spectrum still succeeds and returns an id. Only the
// aligned size is 0, and the anchor request then answers with an empty result object instead of an
// error.
TEST_F(FFTTest, AnEmptySpectrumHasAnEmptyAnchor)
{
    const Sensor sensor = AddSensor("Voltage", 2001, 0.001);
    RecordRun(sensor, {{0.0, 1.0}});
    const std::string axis = AddAxis(sensor);
    const std::string id = Plot(axis);
    ASSERT_FALSE(id.empty()) << Ask(*mFFT, "{\"Function\":4,\"RunNumber\":1,\"AxisID\":\"" + axis + "\"}");
    ASSERT_EQ(mFFT->GetBundles().first()->GetAlignedDataSize(), 0u) << "one sample makes no spectrum";
    EXPECT_NE(Anchor("\"" + axis + "\"", "\"" + id + "\"").find("\"result\": {}"), std::string::npos);
}

TEST_F(FFTTest, TriggerOptionsLeaveTheHardwareTriggerAndTheFramingOff)
{
    const Sensor sensor = AddSensor("Voltage", 2001, 0.001);
    RecordRun(sensor, {{0.0, 1.0}, {0.001, 2.0}});
    // A connected bundle is needed because its burst mode is read below.
    ASSERT_FALSE(Plot(AddAxis(sensor)).empty());
    // The fake hardware starts with a trigger mode other than None, so finding None afterwards
    // shows that the request reset it.
    mHardware->mTriggerState.mMode = int(ZData::TriggerMode::IsAbove);
    const std::string reply = Ask(*mFFT, R"({"Function":19,"TriggerOptions":{"SwitchingDataSource":"",)"
                                         R"("Threshold":{"Value":0.25,"UnitType":4096},"TriggerMode":4,"FrameMode":2,)"
                                         R"("DataLength":{"PreTrigger":0,"PostTrigger":3},"OneShot":false,)"
                                         R"("SampleRate":{"Value":1000,"UnitType":7936}}})");
    EXPECT_NE(reply.find("\"ReturnValue\": true"), std::string::npos) << reply;
    EXPECT_EQ(mHardware->mTriggerState.mMode, int(ZData::TriggerMode::None));
    EXPECT_EQ(mFFT->GetBundles().first()->GetBurstMode(), ZData::FrameMode::Off);
    // The options themselves are kept: the view model still derives CompleteFrame from them, while
    // the bundle's own burst mode stays Off.
    EXPECT_EQ(mFFT->GetFrameMode(mFFT->GetTriggerOptions()), ZData::FrameMode::CompleteFrame);
}

TEST_F(FFTTest, NormalisationIsSavedAndOpened)
{
    Ask(*mFFT, R"({"Function":26,"NormalizeData":true})");
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("ViewModel"));
    mFFT->Save(element);
    EXPECT_FALSE(element.firstChildElement(QStringLiteral("Trigger")).isNull());
    // The element and its attribute share one name, and a set flag is written as "1".
    EXPECT_EQ(element.firstChildElement(QStringLiteral("FFTNormalizeData")).attribute(QStringLiteral("FFTNormalizeData")),
              QStringLiteral("1"));

    FFTViewModel opened{ExperimentUID(QUuid::createUuid())};
    opened.Open(element);
    EXPECT_TRUE(opened.IsNormalizing());
    // An element without the flag opens without error and leaves normalisation off.
    QDomElement without = document.createElement(QStringLiteral("ViewModel"));
    FFTViewModel plain{ExperimentUID(QUuid::createUuid())};
    plain.Open(without);
    EXPECT_FALSE(plain.IsNormalizing());
    QDomElement text = document.createElement(QStringLiteral("ViewModel"));
    QDomElement flag = document.createElement(QStringLiteral("FFTNormalizeData"));
    // The flag is also read from the word in capitals, not just from the "1" that Save writes.
    flag.setAttribute(QStringLiteral("FFTNormalizeData"), QStringLiteral("TRUE"));
    text.appendChild(flag);
    plain.Open(text);
    EXPECT_TRUE(plain.IsNormalizing());

    ViewModelHandler handler;
    ExperimentUID id(QUuid::createUuid());
    // The dynamic_cast gives null for any other class, so this checks the type the handler maps to
    // FFT, not merely that something was created.
    EXPECT_NE(dynamic_cast<FFTViewModel*>(handler.CreateViewModel(ViewModelType::FFT, id)), nullptr);
}
