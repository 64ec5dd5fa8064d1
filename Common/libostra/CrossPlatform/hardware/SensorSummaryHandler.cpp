/*
 * Builds the page's list of sensors that can go on a channel. A request passes the shape check in
 * handle, and AnswerCall then takes it to the listing method through the kMethods row. That method
 * reads three required integers, has SummaryPairs collect name and id pairs, and turns them into
 * JSON objects. Pairs start in the sensor catalogue and are then renamed on the data-engine
 * thread, where the shim's records may be read.
 */
#include "hardware/SensorSummaryHandler.h"

#include "support/LocaleManager.h"
#include "hardware/TorvuLibShim.h"
#include "lifecycle/DataEngineController.h"
#include "request/JSONDocument.h"
#include "request/JSONRPCInterface.h"
#include "request/JSONText.h"

#include "Catalogue/DatasheetManager.h"
#include "Enumerations/ZSensorID.h"
#include "Zelka/ISensor.h"

#include <QList>

namespace {

constexpr int kWiredChannel = 1;
constexpr int kAdapterInput = 7;
// The universal interface's digital port as the page numbers it.
constexpr int kDigitalPortChannel = 198;

using ZData::SensorID;

// The "timerCategoryType" of a sensor on an input of the adapter; 0 when none is known.
int TimerCategory(int adapterId, int sensorId)
{
    // Past the next check the adapter has either two or four inputs, so this flag alone picks the
    // value in each case below. For example, Timer(7) gives 2 on the two-input adapter and 9 on a
    // four-input one.
    const bool twoInputs = adapterId == SensorID::TwoInputDigitalAdapter;
    if (!twoInputs && !SensorID::IsFourInputDigitalAdapter(adapterId))
        return 0;
    switch (sensorId) {
    case SensorID::Timer(1):
    case SensorID::Timer(2):
    case SensorID::Timer(3):
    case SensorID::Timer(5):
    case SensorID::Timer(8):
    case SensorID::Timer(9):
    case SensorID::Timer(10):
    case SensorID::Timer(18): return twoInputs ? 1 : 11;
    case SensorID::Timer(4): return twoInputs ? 1 : 10;
    case SensorID::Timer(6): return twoInputs ? 3 : 9;
    case SensorID::Timer(7):
    case SensorID::Timer(11):
    case SensorID::Timer(19): return twoInputs ? 2 : 9;
    case SensorID::Timer(12):
    case SensorID::Timer(13): return twoInputs ? 4 : 0;
    case SensorID::Timer(15): return twoInputs ? 0 : 8;
    case SensorID::Timer(50):
    case SensorID::Timer(51):
    case SensorID::Timer(52):
    case SensorID::Timer(53): return 16;
    default:
        return 0;
    }
}

// The catalogue's pairs for the channel, named by the shim, with the extra
// entry of a disconnected timer 7 on adapter inputs.
NameValuePairVector SummaryPairs(int channelType, int adapterId)
{
    NameValuePairVector pairs;
    // Stays negative for other channel types and for an adapter input with adapter id 0; the list
    // is then empty, and neither the catalogue nor the engine thread is used.
    int group = -1;
    if (channelType == kWiredChannel)
        group = 21;
    else if (channelType == kAdapterInput && adapterId != 0)
        group = SensorID::IsFourInputDigitalAdapter(adapterId) ? 19 : 20;
    if (group < 0)
        return pairs;
    if (DatasheetManager* catalogue = DatasheetManager::instance())
        catalogue->GetSensorSummary(group, pairs);

    const bool adapterInput = group != 21;
    // The shim's records and their sensors belong to the data-engine thread.
    DataEngineController::RunWorkOnDataEngineThread([&] {
        TorvuLibShim* shim = TorvuLibShim::GetInstance();
        if (!shim)
            return;
        if (adapterInput) {
            // A QList copy shares its data until one side changes, so the loop keeps its own view
            // of the records.
            const QList<VLSSensor*> records = shim->mSensors;
            for (VLSSensor* record : records) {
                Zelka::ISensor* sensor = record->mSensor;
                if (sensor && sensor->GetSensorID() == SensorID::Timer(7) && !sensor->IsSensorConnected()) {
                    pairs.AddItem(LocaleManager::getInstance()->getQStringForKey(11058), SensorID::Timer(7));
                    // One entry is enough, however many disconnected records there are. It is
                    // added before the renaming loop so that the shim can name it as well.
                    break;
                }
            }
        }
        // Taken by reference because the name is replaced in place; where the shim has no name,
        // the catalogue's or the localized one stays.
        for (auto& pair : pairs) {
            const std::string name = shim->GetSensorName(pair.second);
            if (!name.empty())
                pair.first = QString::fromStdString(name);
        }
    });
    return pairs;
}

} // namespace

SensorSummaryHandler* SensorSummaryHandler::getInstance()
{
    static SensorSummaryHandler instance;
    return &instance;
}

const MethodRow<SensorSummaryHandler> SensorSummaryHandler::kMethods[] = {
    {"getSensorSummaryListForChannelType", &SensorSummaryHandler::GetSensorSummaryListForChannelType}};

std::vector<std::string> SensorSummaryHandler::MethodNames()
{
    return ::MethodNames(kMethods);
}

void SensorSummaryHandler::GetSensorSummaryListForChannelType(MethodCall& call)
{
    ParamReader& params = call.params;
    JSONDocument& reply = call.reply;
    rapidjson::Document::AllocatorType& allocator = reply.GetAllocator();
    int channelType = 0;
    int adapterId = 0;
    int channelId = 0;
    params.RequireInt("channelType", channelType);
    params.RequireInt("sensorID", adapterId);
    params.RequireInt("channelID", channelId);
    // The three reads come first and one check covers them all. Returning without a "result"
    // leaves the reply to the refusal policy in kReplies.
    if (params.Refused())
        return;

    // Decides whether the member appears at all. Where it does, a sensor without a known category
    // still gets it, as 0.
    const bool withCategory = SensorID::IsConfigurableDigitalAdapter(adapterId);
    rapidjson::Value list(rapidjson::kArrayType);
    for (const auto& pair : SummaryPairs(channelType, adapterId)) {
        // Timer 6 is left out on the digital port, whatever the channel type.
        if (pair.second == SensorID::Timer(6) && channelId == kDigitalPortChannel)
            continue;
        rapidjson::Value sensor(rapidjson::kObjectType);
        sensor.AddMember("sensorName", JSONText::Text(pair.first, allocator), allocator);
        sensor.AddMember("sensorId", pair.second, allocator);
        sensor.AddMember("sensorType", channelType == kAdapterInput ? 6 : 1, allocator);
        // StringRef stores only the pointer, which is fine for literals because they outlive the
        // document. A computed string would have to be copied with the allocator.
        sensor.AddMember("dataSheetPath", rapidjson::StringRef(channelType == kWiredChannel ? "?" : ""), allocator);
        if (withCategory)
            sensor.AddMember("timerCategoryType", TimerCategory(adapterId, pair.second), allocator);
        // RapidJSON moves the value into the array and leaves the source null, so each pass builds
        // a new object.
        list.PushBack(sensor, allocator);
    }
    reply.AddMember("result", list, allocator);
}

void SensorSummaryHandler::handle(PageRequestPtr request, HandlerCallbackFunction completion)
{
    JSONDocument reply(request->Id());
    MethodCall call(*request, reply, completion);
    const rapidjson::Value* object = request->ObjectValue();
    // Id, object and method must all be strings. Otherwise the error is sent from here and
    // AnswerCall is not reached, so the request gets a single answer.
    if (!request->IdValue() || !request->IdValue()->IsString() || !object || !object->IsString()
        || !request->MethodIsString()) {
        reply.SetErrorCode(JSONRPCInterface::kInvalidParamsCode);
        call.Send(reply.GetString());
        return;
    }
    AnswerCall(*getInstance(), FindMethod(kMethods, request->Method()), kReplies, call);
}
