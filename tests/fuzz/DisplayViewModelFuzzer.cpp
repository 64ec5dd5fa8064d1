// Request parameters into the oscilloscope, the table, the multi-meter, the
// digits meter, the map, the spectrum display and the bar graph on the
// started data engine, each input to all of them; input that starts with "<"
// is a view-model element for their Open instead ("Trigger", "DataBundle",
// "RunSymbolMap", "CurrentRunSymbol", "FFTNormalizeData",
// "DefaultMeasurementEUIDX" and "DefaultMeasurementEUIDY" children), and the whole text also goes to the handler's Open
// as a "ViewModels" section. Every reply must stay parseable JSON with not
// both "result" and "error", and the table's columns must stay a dense row
// over distinct bundle inputs. Every turn starts from fresh view models that
// show a run of a column.
#include "FuzzEngine.h"
#include "FuzzHome.h"
#include "viewmodels/BarGraphViewModel.h"
#include "viewmodels/DigitsMeterViewModel.h"
#include "viewmodels/FFTViewModel.h"
#include "viewmodels/GISMapViewModel.h"
#include "viewmodels/MultiMeterViewModel.h"
#include "viewmodels/ScopeViewModel.h"
#include "viewmodels/TableViewModel.h"
#include "viewmodels/ViewModelHandler.h"
#include "lifecycle/DataEngineController.h"
#include "request/JSONDocument.h"
#include "request/JSONText.h"

#include "Bundles/IDataBundlenD.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Repository/ZDataRepository.h"

#include <QDomDocument>
#include <QDomElement>
#include <QSet>
#include <QUuid>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Keeps seven view models alive on the engine thread and sends them each input, either as a JSON
// request whose replies are checked or as an XML element to open and save. Rebuild prepares them
// at the start of a turn by sending its own requests through Ask, so the setup takes the same
// route as the fuzzed input. Changes made by one input stay until the next Rebuild, so a failure
// can depend on earlier inputs of its turn. The models are touched only inside RunOnEngine.
const int kInputsPerTurn = 128;
int gInputs = 0;
// Rebuild raises this and does not reset it, so each recorded run gets a new number, starting with
// 1.
unsigned int gRun = 0;
std::unique_ptr<ScopeViewModel> gScope;
std::unique_ptr<TableViewModel> gTable;
std::unique_ptr<MultiMeterViewModel> gMeter;
std::unique_ptr<DigitsMeterViewModel> gDigits;
std::unique_ptr<GISMapViewModel> gMap;
std::unique_ptr<FFTViewModel> gFFT;
std::unique_ptr<BarGraphViewModel> gBars;

using OstranaFuzz::RunOnEngine;

std::string Braced(const ExperimentUID& id)
{
    return id.toString(QUuid::WithBraces).toStdString();
}

// Only text that fails to parse is held back, with an empty string as the result; JSON that is not
// an object, such as an array, still reaches HandleRequest.
std::string Ask(ViewModelBase& model, const std::string& params)
{
    rapidjson::Document document;
    if (!JSONText::Parse(document, params))
        return std::string();
    JSONDocument reply("f");
    model.HandleRequest(document, reply);
    return reply.GetString();
}

// An unparsable reply or one without "result" gives an empty string, so a setup step that fails in
// Rebuild passes an empty id to the next request instead of stopping.
std::string Member(const std::string& reply, const char* name)
{
    rapidjson::Document document;
    if (!JSONText::Parse(document, reply))
        return std::string();
    const rapidjson::Value* result = JSONText::FindMember(document, "result");
    return result ? JSONText::StringMember(*result, name) : std::string();
}

// Fresh view models over a recorded run of a new column.
void Rebuild()
{
    // The old models are destroyed before the handler instance is deleted, and new ones are made
    // only after that, so no model here spans two turns.
    gScope.reset();
    gTable.reset();
    gMeter.reset();
    gDigits.reset();
    gMap.reset();
    gFFT.reset();
    gBars.reset();
    ViewModelHandler::DeleteInstance();
    auto* repository = static_cast<ZDataRepository*>(ZData::Repository());
    gScope = std::make_unique<ScopeViewModel>(ExperimentUID(QUuid::createUuid()));
    gTable = std::make_unique<TableViewModel>(ExperimentUID(QUuid::createUuid()));
    gMeter = std::make_unique<MultiMeterViewModel>(ExperimentUID(QUuid::createUuid()));
    gDigits = std::make_unique<DigitsMeterViewModel>(ExperimentUID(QUuid::createUuid()), ViewModelType::DigitsMeter14);
    gMap = std::make_unique<GISMapViewModel>(ExperimentUID(QUuid::createUuid()));
    gFFT = std::make_unique<FFTViewModel>(ExperimentUID(QUuid::createUuid()));
    gBars = std::make_unique<BarGraphViewModel>(ExperimentUID(QUuid::createUuid()));
    // Without a repository the models already exist, unconnected, so Request and Open still have
    // valid pointers to call through.
    if (!repository)
        return;
    const ZDataToken column =
            repository->AddUserEnteredData(QStringLiteral("Column"), ZData::DataType::Numeric, true);
    ++gRun;
    // Starting and stopping back to back records a run to which this code adds no values.
    repository->StartCollectingRunData(ZData::DataParameter::DataGroup::Run, gRun, QStringLiteral("Run"),
                                       ZData::RecordingMode::Continuous, 0.0, false, ZData::MaxTimeValue);
    repository->StopCollectingRunData();
    const std::string id = Braced(column.GetDataSourceID());
    const std::string unit = std::to_string(int(column.GetUnitOfMeasure()));
    const std::string run = std::to_string(gRun);

    // Each reply feeds the next request: the PlotAreaID from here names the area when the axis is
    // asked for, and the AxisID from that reply is where the run goes. The order of these calls
    // therefore matters.
    const std::string area = Member(Ask(*gScope, R"({"Function":39,"PlotAreaID":null})"), "PlotAreaID");
    Ask(*gScope, "{\"Function\":1,\"MeasurementEUID\":\"" + Braced(repository->GetTimeDataToken().GetDataSourceID())
                         + "\",\"UnitType\":256}");
    const std::string axis = Member(Ask(*gScope, "{\"Function\":2,\"UnitType\":" + unit + ",\"PlotAreaID\":\"" + area
                                                         + "\",\"MeasurementEUID\":\"" + id + "\"}"),
                                    "AxisID");
    Ask(*gScope, "{\"Function\":4,\"RunNumber\":" + run + ",\"AxisID\":\"" + axis + "\"}");

    // Column 0 is tied to the recorded run, while column 1 gives only its index; the request after
    // this one names column 1.
    Ask(*gTable, "{\"Function\":12,\"ConnectionInfoList\":[{\"ColumnIndex\":0,\"MeasurementEUID\":\"" + id
                         + "\",\"UnitType\":" + unit + ",\"RunNumber\":" + run + "},{\"ColumnIndex\":1}]}");
    Ask(*gTable, R"({"Function":13,"ColumnIndex":1})");

    // The same measurement is listed twice against a single unit type, so the two lists differ in
    // length.
    Ask(*gMeter, "{\"Function\":6,\"MeasurementIDList\":[\"" + id + "\",\"" + id + "\"],\"UnitTypeList\":[" + unit
                         + "],\"RunNumber\":" + run + "}");

    // The fragment ends with the closing brace, so each use supplies only the opening brace and
    // the function number.
    const std::string connect = "\"MeasurementEUID\":\"" + id + "\",\"UnitType\":" + unit + ",\"RunNumber\":" + run + "}";
    Ask(*gDigits, "{\"Function\":1," + connect);
    Ask(*gDigits, "{\"Function\":5," + connect);
    Ask(*gMap, "{\"Function\":2," + connect);
    // Same chain of area, axis and run as for the scope, with ids from this model's own replies.
    const std::string spectrumArea = Member(Ask(*gFFT, R"({"Function":39,"PlotAreaID":null})"), "PlotAreaID");
    Ask(*gFFT, "{\"Function\":1,\"MeasurementEUID\":\"" + Braced(repository->GetTimeDataToken().GetDataSourceID())
                       + "\",\"UnitType\":256}");
    const std::string spectrumAxis = Member(Ask(*gFFT, "{\"Function\":2,\"UnitType\":" + unit + ",\"PlotAreaID\":\""
                                                           + spectrumArea + "\",\"MeasurementEUID\":\"" + id + "\"}"),
                                            "AxisID");
    Ask(*gFFT, "{\"Function\":4,\"RunNumber\":" + run + ",\"AxisID\":\"" + spectrumAxis + "\"}");
    // Bars on the shared defaults, with a typed bar and a bar of the column's run.
    const std::string barArea = Member(Ask(*gBars, R"({"Function":39,"PlotAreaID":null})"), "PlotAreaID");
    const std::string defaults = Ask(*gBars, "{\"Function\":32,\"XAxisID\":null,\"YAxisID\":null,\"PlotAreaID\":\""
                                                     + barArea + "\"}");
    const std::string barAxis = Member(defaults, "YAxisID");
    // Run 1 is fixed here, whereas the column's bar below uses gRun. The returned DataInterfaceID
    // is what the next request uses to address the typed value.
    const std::string typed = Member(Ask(*gBars, "{\"Function\":4,\"RunNumber\":1,\"AxisID\":\"" + barAxis + "\"}"),
                                     "DataInterfaceID");
    Ask(*gBars, "{\"Function\":21,\"AxisID\":\"" + barAxis + "\",\"DataIndex\":0,\"UEDStringValueX\":\"a\","
                "\"UEDStringValueY\":\"1\",\"DataInterfaceID\":\"" + typed + "\"}");
    const std::string columnAxis = Member(Ask(*gBars, "{\"Function\":2,\"UnitType\":" + unit + ",\"PlotAreaID\":\""
                                                          + barArea + "\",\"MeasurementEUID\":\"" + id + "\"}"),
                                          "AxisID");
    Ask(*gBars, "{\"Function\":4,\"RunNumber\":" + run + ",\"AxisID\":\"" + columnAxis + "\"}");
}

// An empty reply is accepted, which covers input that Ask could not parse. A reply with neither
// "result" nor "error" also passes.
void CheckReply(const std::string& text)
{
    if (text.empty())
        return;
    rapidjson::Document written;
    if (!JSONText::Parse(written, text))
        std::abort();
    if (JSONText::FindMember(written, "result") && JSONText::FindMember(written, "error"))
        std::abort();
}

// Keys 0 to n - 1, each on its own input of the bundle.
void CheckColumns()
{
    // QMap iterates in ascending key order, which the comparison with the running count relies on.
    // Keys 0, 1, 2 on inputs 2, 0, 1 of a three-input bundle pass; keys 0 and 2 abort at the
    // second step, where 1 is expected.
    const QMap<unsigned int, int>& columns = gTable->GetColumnInputs();
    ZData::IDataBundlenD* bundle = gTable->GetDataBundle();
    // With no bundle the count is zero, so even one column entry aborts.
    const unsigned int inputs = bundle ? bundle->GetNumberOfInputs() : 0;
    QSet<int> seen;
    unsigned int expected = 0;
    for (auto it = columns.constBegin(); it != columns.constEnd(); ++it, ++expected) {
        if (it.key() != expected || it.value() < 0 || unsigned(it.value()) >= inputs || seen.contains(it.value()))
            std::abort();
        seen.insert(it.value());
    }
}

void Request(const std::string& params)
{
    // The casts give the list one element type, which a braced list of different derived pointers
    // would not have.
    for (ViewModelBase* model : {static_cast<ViewModelBase*>(gScope.get()), static_cast<ViewModelBase*>(gTable.get()),
                                 static_cast<ViewModelBase*>(gMeter.get()), static_cast<ViewModelBase*>(gDigits.get()),
                                 static_cast<ViewModelBase*>(gMap.get()), static_cast<ViewModelBase*>(gFFT.get()),
                                 static_cast<ViewModelBase*>(gBars.get())})
        CheckReply(Ask(*model, params));
    CheckColumns();
}

// Text that is not well-formed XML is dropped without a check. The column layout is not checked on
// this path; a later Request in the same turn does that.
void Open(const std::string& text)
{
    QDomDocument document;
    if (!document.setContent(QByteArray::fromStdString(text)))
        return;
    // QDomElement is a handle to shared nodes, so a change one model makes to the element is seen
    // by those opened after it.
    QDomElement element = document.documentElement();
    gScope->Open(element);
    gMeter->Open(element);
    gTable->Open(element);
    gDigits->Open(element);
    gMap->Open(element);
    gFFT->Open(element);
    gBars->Open(element);
    ViewModelHandler::Open(element);
    // The saved element is discarded; the saves run only to exercise writing out whatever state
    // the input left behind.
    QDomDocument saved;
    QDomElement out = saved.createElement(QStringLiteral("ViewModel"));
    gScope->Save(out);
    gMeter->Save(out);
    gDigits->Save(out);
    gMap->Save(out);
    gFFT->Save(out);
    gBars->Save(out);
    ViewModelHandler::Save(out);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    OstranaFuzz::StartQuietEngine(argc, argv, "{\"20202\": \"Run %d\", \"32005\": \"Column %1\", \"11100\": \"u\", \"20663\": \"Bar %s %1 %\"}");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The count is tested before it is raised, so inputs 0, 128, 256 and so on rebuild, and the
    // first one creates the models before they are used.
    if (gInputs++ % kInputsPerTurn == 0)
        RunOnEngine(&Rebuild);
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The lambda holds text by reference, so this relies on RunOnEngine returning only once the
    // call has finished.
    RunOnEngine([&text] {
        // No valid JSON text begins with "<", so this route takes no valid request away from the
        // other.
        if (!text.empty() && text[0] == '<')
            Open(text);
        else
            Request(text);
    });
    return 0;
}
