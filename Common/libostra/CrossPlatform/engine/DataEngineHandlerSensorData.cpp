/*
 * Carries sensor values between the repository and JSON as blocks of Base64 text. The two polling
 * methods obtain a read transport, list its blocks in the reply and say whether collection is
 * done; SetSensorData goes the other way and fills a write transport from JSON items. The reply
 * refers to the transport's texts, so mReplyTransport keeps that transport alive until the next
 * poll replaces it, and a reply must be written out before then. SetSensorData reads required
 * fields without testing them, so its items must first satisfy the checks in AreTransportItems.
 */
#include "engine/DataEngineHandler.h"

#include "DataSets/IDataInfo.h"
#include "DataSets/IMeasurementDataTransport.h"
#include "DataSets/IMultiMeasurementDataTransport.h"
#include "Enumerations/ZDataParameter.h"
#include "ExperimentControl/IExperimentControl.h"
#include "Parameters/IDataParameterControl.h"
#include "Repository/IRepository.h"
#include "Repository/IRepositoryRunControl.h"
#include "Repository/ZDataAddress.h"
#include "Repository/ZDataRepository.h"
#include "Sources/IDataMeasurement.h"
#include "request/JSONRPCInterface.h"
#include "request/ParamReader.h"

#include <QMap>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Allocator = rapidjson::Document::AllocatorType;

// "data" and "done" of a read transport; the data refers to its texts.
void AddDataAndDone(DataEngineHandler& handler, ZData::IMultiMeasurementDataTransport* transport,
                    rapidjson::Value& result, JSONDocument& reply)
{
    Allocator& allocator = reply.GetAllocator();
    rapidjson::Value data(rapidjson::kArrayType);
    // Stays false whenever new data is sent, even if collection has just ended; a later poll that
    // finds nothing new reports the end. A missing repository counts as done.
    bool done = false;
    if (transport && transport->NewDataFound()) {
        handler.ConstructDataTransportList(data, transport, reply);
    } else {
        ZData::IRepository* repository = ZData::Repository();
        done = !repository || !repository->IsCollectingData();
    }
    result.AddMember("data", data, allocator);
    result.AddMember("done", done, allocator);
}

// Base64 characters of one encoded value (12 bytes).
const unsigned int kRecordCharacters = 16;

// The part of an item's text that "count" values cover. A count beyond the
// values the text holds shrinks to them; with two columns the dependent column
// starts after the independent values the text holds, not after "count" of them.
unsigned int CoveredText(const char* text, rapidjson::SizeType length, unsigned int count, int type,
                         std::string& trimmed)
{
    const unsigned int columns = type == DataTransportType::IndependentAndDependent ? 2 : 1;
    // Division drops an incomplete record at the end. For 96 characters in two columns, held is 96
    // / 32 = 3; with a count of 2 the result is characters 0 to 31 followed by 48 to 79.
    const unsigned int held = length / (columns * kRecordCharacters);
    const unsigned int records = count < held ? count : held;
    // Cuts fall on multiples of 16 characters. Twelve bytes encode to exactly 16 without padding,
    // so the pieces can be joined and still decode as one text.
    trimmed.assign(text, static_cast<size_t>(records) * kRecordCharacters);
    if (columns == 2)
        trimmed.append(text + static_cast<size_t>(held) * kRecordCharacters,
                       static_cast<size_t>(records) * kRecordCharacters);
    // The caller must pass on this number and not the requested count, or count and text would
    // disagree.
    return records;
}

} // namespace

// Stops at the first item that lacks a field or has one of the wrong type. An empty array passes,
// and the optional timeOffset is not looked at. The value must be an array, as GetArray requires.
bool DataEngineHandler::AreTransportItems(const rapidjson::Value& items)
{
    for (const rapidjson::Value& item : items.GetArray()) {
        ParamReader read(item);
        read.Require("type", ParamType::Int);
        read.Require("start", ParamType::UInt);
        read.Require("count", ParamType::UInt);
        read.Require("EUID", ParamType::String);
        read.Require("data", ParamType::String);
        if (read.Refused())
            return false;
    }
    return true;
}

// Writes one object per contained measurement. The array must not be used after the transport is
// deleted, because its "data" members point into it.
void DataEngineHandler::ConstructDataTransportList(rapidjson::Value& array,
                                                   ZData::IMultiMeasurementDataTransport* transport,
                                                   JSONDocument& reply)
{
    Allocator& allocator = reply.GetAllocator();
    array.SetArray();
    if (!transport)
        return;
    for (int i = 0; i < transport->NumContainedMeasurements(); ++i) {
        ZData::IMeasurementDataTransport* one = transport->GetMeasurementDataTransport(i);
        if (!one)
            continue;
        ZData::IDataMeasurement* measurement = one->GetDataMeasurement();
        // These bytes last for one pass of the loop, so the identifier is copied into the reply
        // below, unlike the data text. A block without a measurement gets the text of a default
        // ExperimentUID.
        const QByteArray id = (measurement ? measurement->GetID() : ExperimentUID()).toString().toUtf8();
        const char* text = one->GetEncodedDataForTransport();
        rapidjson::Value item(rapidjson::kObjectType);
        // Sent as a plain integer; SetSensorData casts the same field back to the enum.
        item.AddMember("type", static_cast<int>(one->GetDataTransportType()), allocator);
        item.AddMember("EUID", rapidjson::Value(id.constData(), static_cast<rapidjson::SizeType>(id.size()), allocator),
                       allocator);
        item.AddMember("start", one->GetStartingDataIndex(), allocator);
        item.AddMember("count", one->GetDataCount(), allocator);
        // Referred to, not copied: blocks of 512 values make most of a poll's reply.
        // The length from strlen: RapidJSON's own count goes a byte at a time.
        const char* data = text ? text : "";
        item.AddMember("data", rapidjson::StringRef(data, static_cast<rapidjson::SizeType>(std::strlen(data))),
                       allocator);
        // Left out at zero to keep items short; SetSensorData starts from 0.0 when the member is
        // absent.
        if (one->GetTimeOffset() != 0.0)
            item.AddMember("timeOffset", one->GetTimeOffset(), allocator);
        array.PushBack(item, allocator);
    }
}

// Polls a run for new values. An empty startIndices object leaves the starting points to the
// repository; otherwise it is given the index for each measurement named there.
void DataEngineHandler::GetPeriodicSensorData(int run, const rapidjson::Value& startIndices, bool encodeAll,
                                              JSONDocument& reply)
{
    QMap<ExperimentUID, unsigned int> starts;
    for (const auto& member : startIndices.GetObject()) {
        // One value that is not an int rejects the whole request. This happens before a transport
        // is fetched, so mReplyTransport still holds the previous one.
        if (!member.value.IsInt()) {
            reply.SetErrorCode(JSONRPCInterface::kInvalidParamsCode);
            return;
        }
        // If a measurement is named twice, the later index replaces the earlier one.
        starts.insert(ExperimentUID(QString::fromUtf8(member.name.GetString(), member.name.GetStringLength())),
                      static_cast<unsigned int>(member.value.GetInt()));
    }
    ZData::IRepository* repository = ZData::Repository();
    ZData::IMultiMeasurementDataTransport* transport = nullptr;
    if (repository)
        transport = starts.isEmpty()
                            ? repository->GetDataTransportForSensorMeasurements(static_cast<unsigned>(run), encodeAll, 0)
                            : repository->GetDataTransportForSensorMeasurementsAtIndex(static_cast<unsigned>(run),
                                                                                       encodeAll, starts);
    rapidjson::Value result(rapidjson::kObjectType);
    AddDataAndDone(*this, transport, result, reply);
    reply.AddMember("result", result, reply.GetAllocator());
    // Kept until the reply has been written.
    delete mReplyTransport;
    // The handler owns the transport from here on. Null is stored when there was none, and
    // deleting null later has no effect.
    mReplyTransport = transport;
}

// Polls like GetPeriodicSensorData but without start indices, passing a number of preview points
// instead, and adds the index of the current manual sampling target.
void DataEngineHandler::GetManualSensorData(int run, int previewPoints, JSONDocument& reply)
{
    ZData::IRepository* repository = ZData::Repository();
    ZData::IMultiMeasurementDataTransport* transport =
            repository ? repository->GetDataTransportForSensorMeasurements(static_cast<unsigned>(run), false,
                                                                           previewPoints)
                       : nullptr;
    ZData::IRepositoryRunControl* runControl = ZData::RepositoryRunControl();
    // Without run control the index of a default address is reported.
    const ZDataAddress target = runControl ? runControl->GetManualSamplingTarget() : ZDataAddress();
    Allocator& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kObjectType);
    rapidjson::Value data(rapidjson::kArrayType);
    bool done = false;
    // The same rule for "done" as in AddDataAndDone.
    if (transport && transport->NewDataFound())
        ConstructDataTransportList(data, transport, reply);
    else
        done = !repository || !repository->IsCollectingData();
    result.AddMember("data", data, allocator);
    result.AddMember(rapidjson::StringRef(JSONKey_TargetIndex), static_cast<unsigned>(target.mIndex), allocator);
    result.AddMember("done", done, allocator);
    reply.AddMember("result", result, allocator);
    // Kept until the reply has been written.
    delete mReplyTransport;
    mReplyTransport = transport;
}

// Gathers all items of one run in a single transport, writes them in one call and then sets the
// experiment clock. Without a repository, parameter control or transport it returns silently,
// leaving the clock untouched too.
void DataEngineHandler::SetSensorData(int run, double clockTime, const rapidjson::Value& items)
{
    ZData::IRepository* repository = ZData::Repository();
    ZData::IDataParameterControl* parameters = ZData::DataParameterControl();
    if (!repository || !parameters)
        return;
    std::unique_ptr<ZData::IMultiMeasurementDataTransport> transport(repository->ConstructDataTransportObject());
    if (!transport)
        return;
    // Fallback set identifier for items whose measurement has no set for this run.
    const ExperimentUID runGroup = parameters->GetUniqueRunGroupID(static_cast<unsigned>(run));
    // The transport keeps the texts by pointer until the write has run.
    std::vector<std::string> texts(items.Size());
    rapidjson::SizeType i = 0;
    for (const rapidjson::Value& item : items.GetArray()) {
        ParamReader read(item);
        const rapidjson::Value* data = read.Require("data", ParamType::String);
        const int type = read.RequiredInt("type");
        // The vector has its full size from the start; growing it here could move the strings and
        // leave the transport with stale pointers.
        std::string& text = texts[i++];
        // With one column, a count of 100 over 640 characters becomes 40, and 40 is what the
        // transport is told.
        const unsigned int count = CoveredText(data->GetString(), data->GetStringLength(), read.RequiredUInt("count"),
                                               type, text);
        // The writer looks the data set up by its own identifier: the run's set of the measurement,
        // named by the text up to a zero byte.
        const ExperimentUID id(QString::fromUtf8(read.Require("EUID", ParamType::String)->GetString()));
        ZData::IDataMeasurement* measurement = repository->GetDataMeasurement(id);
        ZData::IDataInfo* set = measurement ? measurement->GetDataInfo(ZData::DataParameter::DataGroup::Run,
                                                                       static_cast<unsigned>(run))
                                            : nullptr;
        double offset = 0.0;
        ParamReader::Number(read.Optional("timeOffset", ParamType::Number), offset);
        transport->AddMeasurementDataTransportForWrite(id, set ? set->GetSetID() : runGroup, read.RequiredUInt("start"),
                                                       count, static_cast<DataTransportType::Enum>(type), text.c_str(),
                                                       offset);
    }
    // Must run while texts is still in scope, since the transport reads the strings through their
    // pointers.
    repository->SynchronizeSensorMeasurementsViaDataTransport(static_cast<unsigned>(run), transport.get());
    repository->SynchronizeExperimentClockTime(ZDataValue(clockTime));
}

// The wildcard token is asked of the concrete ZDataRepository, hence the cast. If that or the
// experiment control is missing, nothing happens.
void DataEngineHandler::SetManualSamplingTarget(unsigned int index)
{
    auto* repository = dynamic_cast<ZDataRepository*>(ZData::Repository());
    ExperimentControls::IExperimentControl* control = ExperimentControls::ExperimentControl();
    if (repository && control)
        control->SetManualSamplingTarget(ZDataAddress(repository->GetWildCardDataToken(), static_cast<qint32>(index)));
}
