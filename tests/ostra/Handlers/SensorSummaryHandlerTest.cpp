// "SensorSummaryHandler" through the dispatcher on a started engine: the
// catalogue's sensor groups for wired channels and adapter inputs, named by
// the shim, with the adapters' timer categories, while the data-engine
// thread changes the shim's sensors.
#include "PageText.h"
#include "Engine/EngineFixture.h"
#include "Handlers/DispatchedRequests.h"
#include "HardwareCatalogueFolder.h"
#include "hardware/SensorSummaryHandler.h"
#include "support/LocaleManager.h"
#include "hardware/TorvuLibShim.h"

#include "Callbacks/ICallbackWithOutput.h"
#include "Hardware/TorvuHardware.h"
#include "Sensors/TorvuSensor.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>

using EngineTest::RunOnEngine;

namespace {

const char* const kObject = "SensorSummaryHandler";
const char* const kMethod = "getSensorSummaryListForChannelType";

// Every timer id of the category table, and a few sensors for wired channels.
const std::vector<int> kTimers = {23001, 23002, 23003, 23004, 23005, 23006, 23007, 23008, 23009, 23010, 23011,
                                  23012, 23013, 23015, 23018, 23019, 23050, 23051, 23052, 23053, 23099};

// Builds a small catalogue in which groups 19 and 20 hold the same timers and group 21 holds the
// wired sensors 7 and 8, so a listed id tells which kind of group it came from. Id 23001, for
// example, becomes a sensor named "Timer 23001". The final arg() call fills both places in one
// pass, and the timer list goes into each %2.
QByteArray Catalogue()
{
    QString sensors;
    QStringList ids;
    for (int id : kTimers) {
        sensors += QStringLiteral("<Sensor ID=\"%1\" Name=\"Timer %1\" NumInputs=\"1\" DefaultRate=\"1Hz\">"
                                  "<Measurement ID=\"1\" Name=\"T\" TimerTest=\"B0B1\"/></Sensor>\n")
                       .arg(id);
        ids << QString::number(id);
    }
    sensors += QStringLiteral(R"(<Sensor ID="7" Name="Probe" DefaultRate="10Hz"><Measurement ID="1" Name="A" Type="RawAnalog" DataSize="2"/></Sensor>
<Sensor ID="8" Name="Other probe" DefaultRate="10Hz"><Measurement ID="1" Name="B" Type="RawAnalog" DataSize="2"/></Sensor>
)");
    return QStringLiteral("<Datasheets><Sensors>%1</Sensors><SensorGroups><Group ID=\"19\" SensorIDs=\"%2\"/>"
                          "<Group ID=\"20\" SensorIDs=\"%2\"/><Group ID=\"21\" SensorIDs=\"7,8\"/>"
                          "</SensorGroups></Datasheets>")
        .arg(sensors, ids.join(QLatin1Char(',')))
        .toUtf8();
}

// Params(7, 1129, 0) gives {"channelType":7,"sensorID":1129,"channelID":0}. The request spells the
// key sensorID, while the listed objects in the reply spell it sensorId.
std::string Params(int channelType, int sensorId, int channelId)
{
    return "{\"channelType\":" + std::to_string(channelType) + ",\"sensorID\":" + std::to_string(sensorId)
           + ",\"channelID\":" + std::to_string(channelId) + "}";
}

// Each test sends a request through mRequests and checks the parsed reply. Ids keeps the order and
// repeats of the list, Objects gives the exact text of each entry, and ErrorCode reads a refusal.
// AddLoose and ShimName reach the hardware and the shim by RunOnEngine, because those belong to
// the data-engine thread.
class SensorSummaryHandlerTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        // The dictionary and mCatalogueXml have to be in place before StartEngine. The
        // LocaleManager instance is destroyed after the dictionary is written, so that one left
        // from an earlier test does not go on serving older texts. "Photogate" and "Pulse timer"
        // are the names the tests later expect for 23001 and for the extra 23007 entry.
        EngineFixture::SetUp();
        OstranaTest::HardwareCatalogueFolder::Reset();
        WriteDictionary(QByteArrayLiteral(R"({"0": "09", "1": "01", "4": ".", "9": "MDY", "10": "TRUE",
            "11031": "Photogate", "11058": "Pulse timer"})"));
        LocaleManager::destroyInstance();
        mCatalogueXml = Catalogue();
        ASSERT_NO_FATAL_FAILURE(StartEngine());
        mRequests = std::make_unique<DispatchedRequests>();
    }
    void TearDown() override
    {
        // The request helper goes first, while the engine it talks to is still up.
        mRequests.reset();
        EngineFixture::TearDown();
        OstranaTest::HardwareCatalogueFolder::Reset();
    }

    rapidjson::Document Reply(const std::string& params, const char* method = kMethod)
    {
        return DispatchedRequests::Parsed(mRequests->Ask(kObject, method, params));
    }
    // The listed ids, in order.
    std::vector<int> Ids(const std::string& params)
    {
        std::vector<int> ids;
        const rapidjson::Document reply = Reply(params);
        EXPECT_TRUE(reply.IsObject() && reply.HasMember("result") && reply["result"].IsArray()) << params;
        // EXPECT does not leave the function, so the shape is tested again here: RapidJSON's
        // operator[] asserts on a missing member.
        if (!reply.IsObject() || !reply.HasMember("result") || !reply["result"].IsArray())
            return ids;
        for (const rapidjson::Value& sensor : reply["result"].GetArray())
            ids.push_back(sensor["sensorId"].GetInt());
        return ids;
    }
    // The listed objects by id; a repeated id keeps its last.
    std::map<int, std::string> Objects(const std::string& params)
    {
        // Each entry is written back as compact JSON with its members in their original order, so
        // callers can compare whole strings and thereby the member order too. A reply without a
        // result array gives an empty map, with no failure reported here.
        std::map<int, std::string> objects;
        const rapidjson::Document reply = Reply(params);
        if (!reply.IsObject() || !reply.HasMember("result") || !reply["result"].IsArray())
            return objects;
        for (const rapidjson::Value& sensor : reply["result"].GetArray()) {
            rapidjson::StringBuffer buffer;
            rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
            sensor.Accept(writer);
            objects[sensor["sensorId"].GetInt()] = buffer.GetString();
        }
        return objects;
    }
    // Returns 0 when the reply carries no error code, which cannot be mistaken for the -32602 the
    // tests look for.
    static int ErrorCode(const rapidjson::Document& reply)
    {
        if (!reply.IsObject() || !reply.HasMember("error") || !reply["error"].IsObject()
            || !reply["error"].HasMember("code"))
            return 0;
        return reply["error"]["code"].GetInt();
    }
    // A sensor the shim knows that sits on no channel.
    static TorvuSensor* AddLoose(int id)
    {
        TorvuSensor* sensor = nullptr;
        EXPECT_TRUE(RunOnEngine([&] { sensor = TorvuHardware::Instance()->AddUnconnectedSensor(id); }));
        EXPECT_NE(sensor, nullptr);
        return sensor;
    }
    static std::string ShimName(int id)
    {
        std::string name;
        EXPECT_TRUE(RunOnEngine([&] { name = TorvuLibShim::GetInstance()->GetSensorName(id); }));
        return name;
    }

    std::unique_ptr<DispatchedRequests> mRequests;
};

} // namespace

TEST_F(SensorSummaryHandlerTest, AnAdapterInputListsItsGroupWithTheAdaptersTimerCategories)
{
    // The same sensor is asked for through two adapters to show that the category depends on the
    // adapter: 23012 gets 4 with 1129 and 0 with 266.
    const std::map<int, std::string> two = Objects(Params(7, 1129, 0));
    ASSERT_EQ(two.count(23012), 1u);
    const std::string name = ShimName(23012);
    const std::string tail = R"(","sensorId":23012,"sensorType":6,"dataSheetPath":"","timerCategoryType":4})";
    // The shim may know no name for 23012. The name itself is then left open and only the text
    // before and after it is compared; otherwise the whole object must match.
    if (name.empty()) {
        EXPECT_EQ(two.at(23012).rfind(R"({"sensorName":")", 0), 0u) << two.at(23012);
        EXPECT_GE(two.at(23012).size(), tail.size());
        EXPECT_EQ(two.at(23012).substr(two.at(23012).size() - tail.size()), tail);
    } else {
        EXPECT_EQ(two.at(23012), R"({"sensorName":")" + name + tail);
    }
    const std::map<int, std::string> four = Objects(Params(7, 266, 0));
    ASSERT_EQ(four.count(23012), 1u);
    EXPECT_NE(four.at(23012).find(R"("timerCategoryType":0})"), std::string::npos) << four.at(23012);
    // Names come from the shim when it knows one, else from the catalogue.
    ASSERT_EQ(four.count(23001), 1u);
    EXPECT_NE(four.at(23001).find(R"("sensorName":"Photogate")"), std::string::npos) << four.at(23001);
    ASSERT_EQ(four.count(23002), 1u);
    // 23002 must have a name of its own: neither the one the shim gives 23001 nor an empty one.
    EXPECT_EQ(four.at(23002).find("Photogate"), std::string::npos) << four.at(23002);
    EXPECT_EQ(four.at(23002).find(R"("sensorName":"")"), std::string::npos) << four.at(23002);
}

TEST_F(SensorSummaryHandlerTest, EveryRowOfTheTimerCategoryTableHasItsColumnValue)
{
    // Sensor id, with 266 or 2055, with 1129.
    const int table[][3] = {{23001, 11, 1}, {23002, 11, 1}, {23003, 11, 1}, {23004, 10, 1}, {23005, 11, 1},
                            {23006, 9, 3},  {23007, 9, 2},  {23008, 11, 1}, {23009, 11, 1}, {23010, 11, 1},
                            {23011, 9, 2},  {23012, 0, 4},  {23013, 0, 4},  {23015, 8, 0},  {23018, 11, 1},
                            {23019, 9, 2},  {23050, 16, 16}, {23051, 16, 16}, {23052, 16, 16}, {23053, 16, 16},
                            {23099, 0, 0}};
    // Keyed by adapter id, then sensor id. For row 23004, listed[266] and listed[2055] must both
    // hold 10 and listed[1129] must hold 1, since the first two adapters share a column.
    std::map<int, std::map<int, int>> listed;
    for (int adapter : {266, 2055, 1129}) {
        const rapidjson::Document reply = Reply(Params(7, adapter, 0));
        ASSERT_TRUE(reply.HasMember("result") && reply["result"].IsArray());
        for (const rapidjson::Value& sensor : reply["result"].GetArray())
            listed[adapter][sensor["sensorId"].GetInt()] = sensor["timerCategoryType"].GetInt();
    }
    for (const auto& row : table) {
        SCOPED_TRACE(row[0]);
        EXPECT_EQ(listed[266][row[0]], row[1]);
        EXPECT_EQ(listed[2055][row[0]], row[1]);
        EXPECT_EQ(listed[1129][row[0]], row[2]);
    }
}

TEST_F(SensorSummaryHandlerTest, WiredChannelsListGroup21AndOtherChannelTypesNothing)
{
    // Without an adapter id the object ends right after dataSheetPath; the closing brace in the
    // expected text proves that no timerCategoryType follows.
    const std::map<int, std::string> wired = Objects(Params(1, 0, 0));
    ASSERT_EQ(wired.size(), 2u);
    EXPECT_NE(wired.at(7).find(R"("sensorId":7,"sensorType":1,"dataSheetPath":"?"})"), std::string::npos)
        << wired.at(7);
    // With an adapter id even a wired channel carries the category.
    EXPECT_NE(Objects(Params(1, 1129, 0)).at(8).find(R"("dataSheetPath":"?","timerCategoryType":0})"),
              std::string::npos);

    // These are an unlisted channel type, an adapter input without an adapter id, and type 0 with
    // one. They count as valid questions with nothing to list, so the answer is an empty array and
    // not an error.
    for (const std::string& params : {Params(3, 0, 0), Params(7, 0, 0), Params(0, 266, 0)}) {
        const rapidjson::Document reply = Reply(params);
        ASSERT_TRUE(reply.IsObject() && reply.HasMember("result")) << params;
        EXPECT_TRUE(reply["result"].IsArray() && reply["result"].Empty()) << params;
    }
}

TEST_F(SensorSummaryHandlerTest, ChannelPortLeavesOutThePulseTimer23006)
{
    // Channel 198 drops 23006 alone: the size check expects 20 of the 21 timers, so no other entry
    // may vanish with it. Channel 6 on the same adapter keeps it.
    std::vector<int> ids = Ids(Params(7, 266, 198));
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 23006), 0);
    EXPECT_EQ(ids.size(), kTimers.size() - 1);
    ids = Ids(Params(7, 266, 6));
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 23006), 1);
}

TEST_F(SensorSummaryHandlerTest, ADisconnectedTimer23007AddsOneExtraEntryHoweverManyThereAre)
{
    // The group itself already lists 23007 once, so this count is the baseline against which the
    // extra entry is measured.
    const std::vector<int> before = Ids(Params(7, 1129, 0));
    EXPECT_EQ(std::count(before.begin(), before.end(), 23007), 1);
    // Two loose sensors are added, yet the list may grow by one only. The extra entry comes last
    // and has category 2, the value the table test expects for 23007 with 1129.
    AddLoose(23007);
    AddLoose(23007);
    const rapidjson::Document reply = Reply(Params(7, 1129, 0));
    ASSERT_TRUE(reply.HasMember("result") && reply["result"].IsArray());
    const rapidjson::Value& list = reply["result"];
    ASSERT_EQ(list.Size(), before.size() + 1);
    const rapidjson::Value& extra = list[list.Size() - 1];
    EXPECT_EQ(extra["sensorId"].GetInt(), 23007);
    EXPECT_STREQ(extra["sensorName"].GetString(), "Pulse timer");
    EXPECT_EQ(extra["timerCategoryType"].GetInt(), 2);
    // Wired channels never get it.
    EXPECT_EQ(Ids(Params(1, 0, 0)).size(), 2u);
}

TEST_F(SensorSummaryHandlerTest, OtherMethodsAnswerFalseAndBadParametersAnError)
{
    // An unknown method is answered with a plain false result, while a known method with bad
    // parameters gets an error and no result.
    rapidjson::Document reply = Reply(Params(7, 266, 0), "getSensorSummary");
    ASSERT_TRUE(reply.IsObject() && reply.HasMember("result"));
    EXPECT_TRUE(reply["result"].IsBool() && !reply["result"].GetBool());

    // In order: a missing member, a string for a number, a fraction, a null, and parameters that
    // are no object at all. Each must give -32602, the JSON-RPC code for invalid params.
    for (const std::string& params :
         {std::string(R"({"channelType":7,"sensorID":266})"), std::string(R"({"channelType":"7","sensorID":266,"channelID":0})"),
          std::string(R"({"channelType":7,"sensorID":266.5,"channelID":0})"), std::string(R"({"channelType":7,"sensorID":266,"channelID":null})"),
          std::string("[]"), std::string("7")}) {
        SCOPED_TRACE(params);
        reply = Reply(params);
        EXPECT_EQ(ErrorCode(reply), -32602);
        EXPECT_FALSE(reply.HasMember("result"));
    }

    // The envelope's members must be strings.
    std::string answer;
    bool answered = false;
    // Keeps the reply in the test's own variables. Clone passes on the same two pointers, so
    // whichever copy of the callback is invoked, the text and flag arrive here; both variables
    // must outlive the callback.
    struct Keep : ICallbackWithOutput<HandlerArgs>
    {
        Keep(std::string* text, bool* flag) : mText(text), mFlag(flag) {}
        void Invoke(HandlerArgs args) override
        {
            *mText = args.response;
            *mFlag = true;
        }
        Keep* Clone() const override { return new Keep(mText, mFlag); }
        std::string* mText;
        bool* mFlag;
    };
    // Here the method is a number, and in the next request the id is. Both are sent straight to
    // the handler with a callback of their own, and the check right after Send relies on the
    // answer having come before it returns.
    PageText::Send(&SensorSummaryHandler::handle,
                   R"({"id":"9","object":"SensorSummaryHandler","method":5,"params":{}})",
                   HandlerCallbackFunction(new Keep(&answer, &answered)));
    ASSERT_TRUE(answered);
    EXPECT_EQ(ErrorCode(DispatchedRequests::Parsed(answer)), -32602);
    // Cleared before each further Send, or the flag of the previous answer would pass for a new
    // one.
    answered = false;
    PageText::Send(&SensorSummaryHandler::handle, R"({"id":9,"object":"SensorSummaryHandler","method":"x"})",
                   HandlerCallbackFunction(new Keep(&answer, &answered)));
    ASSERT_TRUE(answered);
    EXPECT_EQ(ErrorCode(DispatchedRequests::Parsed(answer)), -32602);

    // Text that does not parse is refused by the parser the dispatcher uses: it never reaches the handler.
    answered = false;
    // Standard output is captured because the handler's own parse message would show there; its
    // absence, with the flag still false, shows that the text was stopped earlier.
    OstraTest::StdoutCapture output;
    EXPECT_FALSE(PageText::Send(&SensorSummaryHandler::handle, "{\"id\":",
                                HandlerCallbackFunction(new Keep(&answer, &answered))));
    EXPECT_FALSE(answered);
    EXPECT_FALSE(output.Text().contains("error parsing jsonRequest"));
    EXPECT_NE(SensorSummaryHandler::getInstance(), nullptr);
}

TEST_F(SensorSummaryHandlerTest, RequestsWhileTheEngineAddsAndRemovesTimersAlwaysGetWholeLists)
{
    // Measured while no loose 23007 exists, so it is the shorter of the two lengths accepted
    // below.
    const size_t plain = Ids(Params(7, 266, 0)).size();
    // Both are atomic because the test thread and the data-engine thread use them at the same
    // time.
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    // The data-engine thread keeps adding and removing a disconnected 23007.
    std::function<void()> churn;
    // The function posts itself again after at most 20 add and remove pairs instead of looping on,
    // which leaves room in the engine's queue for the requests to be served between rounds. It
    // captures itself and the flags by reference, so it must have stopped before this test
    // returns.
    churn = [&] {
        TorvuHardware* hardware = TorvuHardware::Instance();
        for (int i = 0; i < 20 && !stop; ++i) {
            if (TorvuSensor* sensor = hardware->AddUnconnectedSensor(23007))
                hardware->RemoveSensor(sensor, false, nullptr);
        }
        ++rounds;
        if (!stop)
            DataEngineController::PostWorkToDataEngineThread(ZCallback(new EngineTest::FunctionCallback(churn)));
    };
    DataEngineController::PostWorkToDataEngineThread(ZCallback(new EngineTest::FunctionCallback(churn)));
    std::vector<std::string> ids;
    // All 20 requests are sent before any reply is awaited, so they are pending together while the
    // rounds go on; the returned ids match the replies to them afterwards.
    for (int i = 0; i < 20; ++i)
        ids.push_back(mRequests->Send(kObject, kMethod, Params(7, 266, 0)));
    for (const std::string& id : ids) {
        const rapidjson::Document reply = DispatchedRequests::Parsed(mRequests->ReplyFor(id));
        ASSERT_TRUE(reply.IsObject() && reply.HasMember("result") && reply["result"].IsArray()) << id;
        const size_t size = reply["result"].Size();
        // A request sees the loose timer either present or gone, so with 21 timers in the group
        // the length is 21 or 22. Any other length would mean a list read in the middle of a
        // change.
        EXPECT_TRUE(size == plain || size == plain + 1) << size;
    }
    stop = true;
    // A round that was running may have posted one more, which then stops.
    EXPECT_TRUE(RunOnEngine([] {}));
    // The first wait can be queued ahead of a round posted just before stop was seen; the second
    // comes behind it. After that no round is left to touch the local variables.
    EXPECT_TRUE(RunOnEngine([] {}));
    // Without at least one finished round the replies would have met no changes, and the test
    // would show nothing.
    EXPECT_GT(rounds.load(), 0);
}
