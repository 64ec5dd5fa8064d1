// One "GetPeriodicSensorData" poll on a started engine: a run of 8 sensor
// measurements (real sensors of the datasheet catalogue on the tests' wired
// fake) with 512 new values each after the page's start indices. The
// baseline parses the same request, makes the same repository transport
// (which encodes the blocks in Base64) and writes the same items with a bare
// RapidJSON PrettyWriter.
#include "../TorvuDataRepositoryLib/BenchStaging.h"
#include "PageText.h"
#include "BenchCompare.h"

#include "EngineWork.h"
#include "FakeWiredInterface.h"

#include "DataSets/IMeasurementDataTransport.h"
#include "DataSets/IMultiMeasurementDataTransport.h"
#include "Enumerations/ZDataParameter.h"
#include "Hardware/TorvuHardware.h"
#include "Numerics/ZPointEx.h"
#include "Repository/ZDataRepository.h"
#include "Sensors/TorvuMeasurement.h"
#include "Sensors/TorvuSensor.h"
#include "Sources/IDataMeasurement.h"
#include "System/ZModuleInstance.h"
#include "Threads/_ThreadWithMessageQueueQT.h"
#include "engine/DataEngineHandler.h"
#include "lifecycle/DataEngineController.h"
#include "request/JSONText.h"

#include "Codecs/RapidJSONHeaders.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Each sensor records 1024 values and the poll starts at index 512, which leaves 512 new ones per
// sensor.
constexpr int kSensors = 8;
constexpr int kRecorded = 1024;
constexpr int kFirstNew = kRecorded - 512;
// Polls made in one piece of engine work, so that the cost of handing work to the other thread is
// spread over 200 of them.
constexpr int kRequests = 200;

// ID 7 is the one the setup passes to AddSensor. The sensor has a single measurement, so taking
// the first is unambiguous.
const char kCatalogue[] = R"(<Datasheets><Sensors>
<Sensor ID="7" Name="Probe" DefaultRate="10Hz"><Measurement ID="1" Name="A" Type="RawAnalog" DataSize="2"/></Sensor>
</Sensors></Datasheets>)";

const char kDictionary[] = R"({"0": "09", "1": "01", "4": ".", "9": "MDY", "10": "FALSE", "20202": "Run %d"})";

// Creates the folders up to the last slash, then replaces the file. A short write aborts like a
// failed open, since the engine would otherwise start on incomplete resources.
void Write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(path.left(path.lastIndexOf('/')));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
}

// The callers capture locals by reference and read them straight afterwards, so the work must be
// finished on return. A false answer ends the program, because those results could not be used.
void OnEngine(const std::function<void()>& work)
{
    if (!EngineTest::RunOnEngine(work, 60000))
        std::abort();
}

// The completion keeps the last reply.
class KeepReply : public ICallbackWithOutput<HandlerArgs>
{
public:
    // Clones share the target string, so it has to outlive them all.
    explicit KeepReply(std::string* reply) : mReply(reply) {}
    void Invoke(HandlerArgs args) override { *mReply = std::move(args.response); }
    KeepReply* Clone() const override { return new KeepReply(mReply); }

private:
    std::string* mReply;
};

// A home, resources and the engine of their own, 8 sensors and their recorded run.
struct Setting
{
    // The order matters: the environment, resource files and application names come first, then
    // the engine starts, then the run is recorded, and last the request is built from the IDs the
    // recording gave.
    Setting()
    {
        const QString root = home.path();
        // Points the home, configuration and data folders into the temporary directory before the
        // engine starts, so that the benchmark neither reads nor changes the user's own settings.
        setenv("HOME", root.toLocal8Bit().constData(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/config").toLocal8Bit().constData(), 1);
        setenv("XDG_DATA_HOME", (root + "/data").toLocal8Bit().constData(), 1);
        const QString resources = root + "/resources";
        Write(resources + "/Strings/Ostra_enu.json", kDictionary);
        Write(resources + "/Sensors/datasheets.xml", kCatalogue);
        // The folder and file name repeat the organisation and module names set below; they have
        // to be changed together.
        Write(root + "/config/Torvu/Ostrana.ini", ("[Paths]\nResourcesFolder=" + resources + "\n").toUtf8());
        QDir().mkpath(root + "/staging");
        QCoreApplication::setOrganizationName(QStringLiteral("Torvu"));
        ZModuleInstance::SetModuleName(QStringLiteral("Ostrana"));
        DataEngineController::Start();
        bool started = false;
        // Looked at in work run on the engine thread. A missing instance or an engine that has not
        // started leaves the flag false, and the program stops.
        OnEngine([&] { started = DataEngineController::sInstance && DataEngineController::sInstance->mStarted; });
        if (!started)
            std::abort();

        OnEngine([&] {
            ZModuleInstance::SetExperimentStagingPath(QDir(root + "/staging"));
            ZModuleInstance::CreateStagingSubDirectories();
            auto* wired = new OstranaTest::FakeWiredInterface(ZData::InterfaceType::Enum(22));
            wired->mConnectedToHardware = true;
            TorvuHardware::Instance()->AddInterface(wired);
            std::vector<TorvuMeasurement*> hardware;
            // One channel per sensor, numbered from 1 to 8.
            for (int i = 0; i < kSensors; ++i) {
                TorvuInterfaceChannel* channel = wired->AddChannel(i + 1);
                TorvuSensor* sensor = wired->AddSensor(Zelka::InterfaceChannelCollection{channel}, 7, false, false);
                TorvuMeasurementVector measurements;
                if (sensor)
                    sensor->GetMeasurements(measurements);
                // A null sensor leaves the list empty, so this one test covers both a sensor that
                // was not added and one without measurements.
                if (measurements.isEmpty())
                    std::abort();
                hardware.push_back(measurements.first());
            }
            auto* repository = static_cast<ZDataRepository*>(ZData::Repository());
            // The run number 1 is the one the request asks for. The values have to arrive between
            // this call and StopCollectingRunData to be recorded in that run.
            repository->StartCollectingRunData(ZData::DataParameter::DataGroup::Run, 1, QStringLiteral("Run 1"),
                                               ZData::RecordingMode::Continuous, 0.0, false, ZData::MaxTimeValue);
            // Times run from 0 to 102.3 in steps of 0.1. The sine is shifted by m, so each sensor
            // sends different values and the encoded blocks are not copies of each other.
            for (size_t m = 0; m < hardware.size(); ++m) {
                std::vector<ZPointEx<double>> points;
                for (int i = 0; i < kRecorded; ++i)
                    points.emplace_back(i * 0.1, std::sin(i * 0.01 + double(m)));
                hardware[m]->OnReceiveData(points.data(), int(points.size()));
                // These IDs become the keys of startIndicesMap, and so decide which measurements a
                // poll asks for.
                ids.push_back(hardware[m]->GetExperimentUID().toString().toStdString());
            }
            repository->StopCollectingRunData();
        });
        std::string map;
        // Builds the inside of a JSON object: IDs a and b give "a": 512, "b": 512. The first entry
        // brings only its opening quote, later ones a comma before it.
        for (const std::string& id : ids)
            map += (map.empty() ? "\"" : ", \"") + id + "\": " + std::to_string(kFirstNew);
        // The start indices never advance, so each poll finds the same 512 values and repeated
        // polls do equal work.
        request = "{\"id\":\"p1\",\"object\":\"DataEngineHandler\",\"method\":\"GetPeriodicSensorData\","
                  "\"params\":{\"runNumber\": 1, \"startIndicesMap\": {"
                  + map + "}, \"encodeAllData\": false},\"sessionId\":\"system\"}";
    }

    // Initialised before the constructor body, which takes all its paths from it. The folder is
    // removed with the Setting, so the engine must have stopped by then.
    QTemporaryDir home{StagedFolderTemplate(QStringLiteral("home"))};
    std::vector<std::string> ids;
    std::string request;
};

Setting& Shared()
{
    static Setting* setting = [] {
        auto* s = new Setting;
        // Registered to go last, as other fixtures may still need the engine. The handler's
        // instance is deleted on the engine thread, so that comes before Stop; the Setting goes
        // after both, because its folder holds the engine's files.
        OstranaBench::ReleaseLastAtEnd([s] {
            OnEngine([] { DataEngineHandler::DeleteInstance(); });
            DataEngineController::Stop();
            delete s;
        });
        return s;
    }();
    return *setting;
}

// The handler's road: the request text in, the reply text out. Engine thread.
std::string Ours(const std::string& request)
{
    std::string reply;
    // The reply is read as soon as Send returns, so the handler has to complete within the call.
    PageText::Send(&DataEngineHandler::handle, request, HandlerCallbackFunction(new KeepReply(&reply)));
    return reply;
}

// The same request parsed, the same transport, the same items written bare. Engine thread.
std::string Bare(const std::string& request)
{
    rapidjson::Document document;
    document.Parse(request.c_str(), request.size());
    const rapidjson::Value& params = document["params"];
    // Rebuilds the page's map from ID text to first wanted index, the form in which the repository
    // takes it.
    QMap<ExperimentUID, unsigned int> starts;
    for (const auto& member : params["startIndicesMap"].GetObject())
        starts.insert(ExperimentUID(QString::fromUtf8(member.name.GetString(), int(member.name.GetStringLength()))),
                      unsigned(member.value.GetInt()));
    ZData::IRepository* repository = ZData::Repository();
    // The caller deletes this transport. The texts and parts obtained from it are used only before
    // that, and the writer copies them into its buffer.
    ZData::IMultiMeasurementDataTransport* transport = repository->GetDataTransportForSensorMeasurementsAtIndex(
            unsigned(params["runNumber"].GetInt()), params["encodeAllData"].GetBool(), starts);

    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("jsonrpc");
    writer.String("2.0");
    writer.Key("id");
    writer.String(document["id"].GetString(), document["id"].GetStringLength());
    writer.Key("result");
    writer.StartObject();
    writer.Key("data");
    writer.StartArray();
    // With nothing new the loop is skipped and "data" is written as an empty array.
    const bool found = transport->NewDataFound();
    if (found) {
        for (int i = 0; i < transport->NumContainedMeasurements(); ++i) {
            ZData::IMeasurementDataTransport* one = transport->GetMeasurementDataTransport(i);
            // Kept in a local because constData points into it while the writer reads.
            const QByteArray id = one->GetDataMeasurement()->GetID().toString().toUtf8();
            writer.StartObject();
            writer.Key("type");
            writer.Int(int(one->GetDataTransportType()));
            writer.Key("EUID");
            writer.String(id.constData(), rapidjson::SizeType(id.size()));
            writer.Key("start");
            writer.Uint(one->GetStartingDataIndex());
            writer.Key("count");
            writer.Uint(one->GetDataCount());
            writer.Key("data");
            // With its length: the text's own count would go a byte at a time.
            const char* text = one->GetEncodedDataForTransport();
            writer.String(text, rapidjson::SizeType(std::strlen(text)));
            // The key is left out for an offset of exactly 0. Writing it regardless would break
            // the match with a reply that omits it.
            if (one->GetTimeOffset() != 0.0) {
                writer.Key("timeOffset");
                writer.Double(one->GetTimeOffset());
            }
            writer.EndObject();
        }
    }
    writer.EndArray();
    writer.Key("done");
    // True only when nothing new was found and collecting is over. Here the run has stopped but
    // each poll finds data, so it is false.
    writer.Bool(!found && !repository->IsCollectingData());
    writer.EndObject();
    writer.EndObject();
    delete transport;
    return std::string(buffer.GetString(), buffer.GetSize());
}

OSTRANA_BENCH_CHECK("the poll answers what the bare writer writes")
{
    Setting& s = Shared();
    std::string ours;
    std::string bare;
    // Both replies are made in one piece of engine work, so no other work of that thread can
    // change the repository between them.
    OnEngine([&] {
        ours = Ours(s.request);
        bare = Bare(s.request);
    });
    rapidjson::Document reply;
    reply.Parse(ours.c_str());
    // The tests go from the outside in, since RapidJSON asserts when a member is looked up in
    // something that is not an object.
    const bool shaped = reply.IsObject() && reply.HasMember("result") && reply["result"]["data"].IsArray()
                        && reply["result"]["data"].Size() == unsigned(kSensors);
    // Guards against two equal but empty or shortened replies. Each item must start at 512, count
    // 512 values and carry 512 * 16 = 8192 characters, which is what Base64 makes of 6144 bytes,
    // 12 per value.
    bool full = shaped;
    if (shaped)
        for (const rapidjson::Value& item : reply["result"]["data"].GetArray())
            full = full && item["count"].GetUint() == 512u && item["start"].GetUint() == unsigned(kFirstNew)
                   && item["data"].GetStringLength() == 512u * 16u;
    if (!full || ours != bare) {
        std::fprintf(stderr, "ours (%zu characters):\n%.600s\nbaseline (%zu characters):\n%.600s\n", ours.size(),
                     ours.c_str(), bare.size(), bare.c_str());
        return false;
    }
    return true;
}

void CountRequests(benchmark::State& state)
{
    // A rate inverted is time per request: 10 iterations are 2000 requests, and if they take 4 s
    // the counter shows 2 ms.
    state.counters["per_request"] = benchmark::Counter(double(state.iterations()) * kRequests,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PeriodicSensorData_Baseline(benchmark::State& state)
{
    Setting& s = Shared();
    // One iteration is a whole batch of 200 polls, so the time column is per batch; per_request
    // gives the single poll.
    for (auto _ : state)
        OnEngine([&] {
            for (int i = 0; i < kRequests; ++i)
                benchmark::DoNotOptimize(Bare(s.request));
        });
    CountRequests(state);
}

void BM_PeriodicSensorData_Ostrana(benchmark::State& state)
{
    // Fetched before the loop, so that starting the engine and recording the run are not timed
    // when this case runs alone.
    Setting& s = Shared();
    for (auto _ : state)
        OnEngine([&] {
            for (int i = 0; i < kRequests; ++i)
                benchmark::DoNotOptimize(Ours(s.request));
        });
    CountRequests(state);
}

} // namespace

// The work runs on the engine thread: the CPU column is the whole process's.
BENCHMARK(BM_PeriodicSensorData_Baseline)->Name("PeriodicSensorData/Baseline")->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
// Uses the same options as the baseline so that the times compare. The suffixes they add to the
// name, "/process_time" and "/real_time", are taken off by CaseName before the sides are paired.
BENCHMARK(BM_PeriodicSensorData_Ostrana)->Name("PeriodicSensorData/Ostrana")->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
