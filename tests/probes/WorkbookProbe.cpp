// A program that starts the data engine over the resources folder it is
// given and then, by its mode:
//   save <workbook>              builds an experiment (two recorded runs of a
//                                fake sensor, a text column, a calculation, a
//                                run name, a graph and a meter, three pages, a
//                                signal-generator state), saves it through the
//                                workbook request and prints the dump
//   open <workbook>              opens the workbook by request and prints the dump
//   limitedsave <workbook> <n>   builds a small experiment with a large page,
//                                limits the size of the files it may write to
//                                n bytes and saves
//   killedsave <workbook>        builds one with a page of megabytes and is
//                                killed while the save writes the archive
//   start <workbook>             clears what earlier runs left, as program
//                                entry does, and prints how many it removed
// Each request's "result" is printed as "RESULT:<text>" on its own line, the
// dump as "DUMP:" and one JSON line. The workbook tests run it as a child
// process with folders of their own.
#include "FakeHardware.h"
#include "PageText.h"

#include "engine/DataEngineHandler.h"
#include "hardware/SignalGeneratorHandler.h"
#include "workbook/WorkbookHandler.h"
#include "support/FileManager.h"
#include "hardware/TorvuLibShim.h"
#include "hardware/VLSSigGenOutput.h"
#include "hardware/SignalGenerator.h"
#include "Zip/ZipManager.h"
#include "lifecycle/DataEngineController.h"
#include "request/JSONText.h"
#include "viewmodels/ViewModelHandler.h"

#include "Callbacks/ICallbackWithOutput.h"
#include "Callbacks/ZCallback.h"
#include "DataSets/IDataEdit.h"
#include "DataSets/IDataInfo.h"
#include "DataSets/IDataRead.h"
#include "ExperimentControl/ZExperimentControl.h"
#include "Parameters/IDataParameterControl.h"
#include "Repository/ZDataRepository.h"
#include "Settings/ZSettings.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/ZDataSummary.h"
#include "Sources/ZUserEnteredDataMeasurement.h"
#include "System/ZModuleInstance.h"
#include "Threads/_ThreadWithMessageQueueQT.h"
#include "Values/ZStringValue.h"
#include "Zelka/MeasurementEventArgs.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include "Threads/ZSemaphore.h"
#include <QThread>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// The same id goes into each request and into the lookup of the working folder in Dump, so the
// pages read there are those of the session that the requests wrote to.
const char* const kSession = "probe";

// Lets a plain function be posted where the engine wants an ICallback. Clones share one function
// object through the shared pointer, so a clone made by the queue runs the same function with the
// same captures and not a copy of them.
class FunctionCallback : public ICallback
{
public:
    explicit FunctionCallback(std::function<void()> function)
        : mFunction(std::make_shared<std::function<void()>>(std::move(function)))
    {
    }
    void Invoke() override { (*mFunction)(); }
    ICallback* Clone() const override { return new FunctionCallback(*this); }
    // Two callbacks never compare equal, not even a clone and its original, so one that was posted
    // cannot be found again by comparison.
    bool Equals(const ICallback&) const override { return false; }
    bool EqualsTarget(const void*, const ZMethodIdentity&) const override { return false; }

private:
    std::shared_ptr<std::function<void()>> mFunction;
};

// Ends the process with status 2 from whichever thread calls it, the engine thread included. _exit
// runs no destructors and does not flush standard output, so text still buffered there is lost;
// the print functions flush after each line for that reason. It does not return, and callers rely
// on that after a failed check.
void Fail(const char* what)
{
    std::fprintf(stderr, "WorkbookProbe: %s\n", what);
    std::fflush(stderr);
    _exit(2);
}

// Posts the work to the data-engine thread and blocks until it has run, so lambdas may capture the
// caller's locals by reference and leave results in them. The work must not call OnEngine or Ask
// itself: it would wait on the thread it is occupying.
void OnEngine(const std::function<void()>& work)
{
    // Owned by both sides: the waiter can wake and return while release() is still finishing on
    // the engine thread, and the lambda's share keeps the semaphore alive until then.
    auto done = std::make_shared<ZSemaphore>();
    DataEngineController::PostWorkToDataEngineThread(ZCallback(new FunctionCallback([work, done] {
        work();
        done->release();
    })));
    // Waits at most 60000 ms, one minute. On a timeout the process ends, so late work never writes
    // into locals of a caller that has already returned.
    if (!done->tryAcquire(1, 60000))
        Fail("the data-engine thread did not answer");
}

// Stores the response text in a string that the caller owns. Clones copy the pointer, so whichever
// clone is invoked fills the same string, and that string must outlive them all.
class Reply : public ICallbackWithOutput<HandlerArgs>
{
public:
    explicit Reply(std::string* text) : mText(text) {}
    void Invoke(HandlerArgs args) override { *mText = args.response; }
    Reply* Clone() const override { return new Reply(*this); }

private:
    std::string* mText;
};

// The text as a JSON string literal, quotes included. It is written as an array of one element,
// because a QJsonDocument holds an array or an object and not a bare string, and then the brackets
// are cut off: a"b becomes ["a\"b"] and then "a\"b".
std::string Quoted(const std::string& text)
{
    return QJsonDocument(QJsonArray{QString::fromStdString(text)}).toJson(QJsonDocument::Compact).mid(1).chopped(1)
            .toStdString();
}

// Handled on the data-engine thread, as the dispatcher sends it.
std::string Ask(HandlerEntryFunction handle, const char* object, const std::string& method, const std::string& params)
{
    // Only the method is escaped here. The object name goes in as it is, and params must already
    // be JSON text, so callers pass their own strings through Quoted first.
    const std::string request = std::string("{\"id\":\"p\",\"object\":\"") + object + "\",\"method\":"
                                + Quoted(method) + ",\"params\":" + params + ",\"sessionId\":\"" + kSession + "\"}";
    // A local that the reply callback points to: the response has to arrive before the posted work
    // ends, since the text is returned right after.
    std::string text;
    OnEngine([&] { PageText::Send(handle, request, HandlerCallbackFunction(new Reply(&text))); });
    return text;
}

std::string Workbook(const std::string& method, const std::string& params = "{}")
{
    return Ask(&WorkbookHandler::handle, "WorkbookHandler", method, params);
}

// The reply's "result" as compact JSON text.
std::string ResultOf(const std::string& reply)
{
    rapidjson::Document document;
    if (!JSONText::Parse(document, reply) || !document.IsObject() || !document.HasMember("result"))
        return "<none>";
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    // Written back as JSON, so the type stays visible: the boolean gives true, while the string
    // "true" keeps its quotes. Callers that compare with "true" therefore accept the boolean
    // alone.
    document["result"].Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

// Flushed at once, since the process may end through _exit or a kill, and neither writes out
// buffered text.
void PrintResult(const std::string& reply)
{
    std::printf("RESULT:%s\n", ResultOf(reply).c_str());
    std::fflush(stdout);
}

void StartEngine(const char* resources)
{
    // The names are set before the first settings object is made, because Qt picks the settings
    // file by organization and application name.
    QCoreApplication::setOrganizationName(QStringLiteral("Torvu"));
    QCoreApplication::setApplicationName(QStringLiteral("Ostrana"));
    ZModuleInstance::SetModuleName(QStringLiteral("Ostrana"));
    {
        // The inner block destroys this object before the engine starts. The folder comes from the
        // command line, hence the conversion from the local 8-bit encoding.
        ZSettings settings(QSettings::UserScope);
        settings.setValue(QStringLiteral("Paths/ResourcesFolder"), QString::fromLocal8Bit(resources));
    }
    // Static, so that it lasts as long as the process; it stands for the thread that runs main.
    static ThreadWithMessageQueue gui;
    gui.AdoptThread(QThread::currentThread());
    DataEngineController::Start();
    bool started = false;
    // Read on the engine thread itself, which also proves that the thread answers. A thread that
    // hangs ends in OnEngine's message, an engine that failed to start in the one below.
    OnEngine([&] { started = DataEngineController::sInstance->mStarted; });
    if (!started)
        Fail("the data engine did not start");
}

// A page with a graph of the measurement and the users' answers.
std::string PageJson(const std::string& name, const std::string& measurement)
{
    // Name and measurement id are inserted without escaping, so neither may hold a quote or a
    // backslash. The fixed page names and the ids used here do not.
    return "{\"pageName\": \"" + name + "\", \"items\": [{\"displayType\": \"GRAPH\", \"yAxisList\": "
           "[{\"measurementEUID\": \"" + measurement + "\"}]}, {\"displayType\": \"FORMS\", "
           "\"userSelectedAnswers\": [2], \"text\": \"42 degrees\"}]}";
}

// Adds three pages at positions 0, 1 and 2, each with a graph that refers to the given
// measurement.
void AddPages(const std::string& measurement)
{
    int position = 0;
    for (const char* name : {"Intro", "Cooling", "Summary"}) {
        // The "json" member carries the page as a string and not as a nested object, so the whole
        // page text is quoted once more.
        const std::string params = std::string("{\"fileName\":\"") + name + "\",\"appVersion\":\"1.0\",\"pageNumber\":"
                                   + std::to_string(position++) + ",\"ownsDashboard\":false,\"needsConversion\":false,"
                                   "\"json\":" + Quoted(PageJson(name, measurement)) + ",\"html\":\"<p>" + name
                                   + "</p>\"}";
        if (ResultOf(Workbook("addPage", params)) != "true")
            Fail("a page was not added");
    }
}

// As the hardware manager reading its section announces its sensors again,
// before the repository's section is read.
class ProbeHardware : public OstranaTest::FakeHardware
{
public:
    int Open(QDomElement&) override
    {
        // Null until ConnectSensor has set it, so an Open before that announces nothing. The
        // element is not read, and 0 is returned either way.
        if (mMeasurement) {
            Zelka::MeasurementAddedEventArgs added(mMeasurement, false);
            static_cast<ZDataRepository*>(ZData::Repository())->OnMeasurementAdded(*this, added);
        }
        return 0;
    }

    OstranaTest::FakeMeasurement* mMeasurement = nullptr;
};

// The fake temperature sensor, plugged in; its measurement.
OstranaTest::FakeMeasurement* ConnectSensor(OstranaTest::FakeHardware*& hardware)
{
    // Filled in by the work below, as is the caller's hardware pointer. Both are set when OnEngine
    // returns, so they can be used right away.
    OstranaTest::FakeMeasurement* measurement = nullptr;
    OnEngine([&] {
        // Kept under its own type as well, since mMeasurement is not a member of the base class
        // that the caller's pointer refers to.
        auto* probeHardware = new ProbeHardware;
        hardware = probeHardware;
        // The ids are fixed, so the process that opens a workbook has a sensor with the same ids
        // as the process that saved it.
        OstranaTest::FakeSensor* sensor = hardware->AddSensor(
                ExperimentUID(QStringLiteral("{5e750000-0000-4000-8000-000000000001}")), QStringLiteral("Temperature"),
                2001);
        // Half a second, the same as the measurement's regular interval below and the spacing of
        // the points that RecordTwoRuns sends.
        sensor->mSamplePeriod = 0.5;
        sensor->mDefaultPeriod = 0.5;
        sensor->mFastestPeriod = 0.001;
        sensor->mSlowestPeriod = 3600.0;
        measurement = sensor->AddMeasurement(ExperimentUID(QStringLiteral("{5e750000-0000-4000-8000-000000000002}")),
                                             QStringLiteral("Temperature"));
        measurement->mChannelIDString = QStringLiteral("1");
        measurement->mSymbol = QStringLiteral("T");
        measurement->mGenericType = ZData::GenericMeasurementType::Enum(2);
        measurement->mRegularInterval = 0.5;
        hardware->AddMeasurement(measurement, false);
        probeHardware->mMeasurement = measurement;
        // The repository follows the manager it was started with.
        Zelka::MeasurementAddedEventArgs added(measurement, false);
        static_cast<ZDataRepository*>(ZData::Repository())->OnMeasurementAdded(*hardware, added);
    });
    return measurement;
}

// Two runs of the fake sensor recorded through experiment control; the
// sensor measurement's id.
std::string RecordTwoRuns(OstranaTest::FakeHardware*& hardware)
{
    // The sensor must be connected before the first recording starts, and its id is read on the
    // engine thread like the rest of its state.
    OstranaTest::FakeMeasurement* measurement = ConnectSensor(hardware);
    std::string id;
    OnEngine([&] { id = measurement->GetExperimentUID().toString().toStdString(); });
    ExperimentControls::ZExperimentControl* control = nullptr;
    OnEngine([&] { control = ExperimentControls::ZExperimentControl::Instance(); });
    for (int run = 0; run < 2; ++run) {
        bool started = false;
        // Starting and sending happen in one piece of work, so no other posted work comes between
        // them. The run index is added to each value to tell the runs apart: the first gets 20,
        // 21.5, 23.25 and 24, the second 21, 22.5, 24.25 and 25.
        OnEngine([&] {
            Namespaces::ZNumberedObjectID number;
            started = control->StartRecording(number);
            if (started)
                measurement->SendPoints({{0.0, 20.0 + run}, {0.5, 21.5 + run}, {1.0, 23.25 + run}, {1.5, 24.0 + run}});
        });
        if (!started)
            Fail("a recording did not start");
        // Stopping may not be complete when StopActivity returns, so the state is polled for up to
        // 20 seconds. Each poll is separate work, which leaves the engine thread free in between
        // to finish the stop; the next run starts only from Idle.
        OnEngine([&] { control->StopActivity(); });
        QElapsedTimer waited;
        waited.start();
        bool idle = false;
        while (!idle && waited.elapsed() < 20000) {
            OnEngine([&] { idle = control->GetState() == ExperimentControls::State::Idle; });
            if (!idle)
                QThread::msleep(5);
        }
        if (!idle)
            Fail("a recording did not stop");
    }
    // Names the run with id 2, which Dump writes in the form "2:Cooling down".
    OnEngine([] {
        QVariant name(QStringLiteral("Cooling down"));
        ZData::RunParameterControl()->SetRunParameterValue(2, ZData::DataParameter::RunName, name);
    });
    return id;
}

// Clears the working folder first, so nothing from before gets into the workbook, and adds the
// pages last, because they need the id of the recorded measurement.
void BuildExperiment()
{
    if (ResultOf(Workbook("clearWorkingFolder")) != "true")
        Fail("the working folder was not cleared");
    OstranaTest::FakeHardware* hardware = nullptr;
    const std::string measurement = RecordTwoRuns(hardware);
    OnEngine([] {
        ZDataRepository* repository = static_cast<ZDataRepository*>(ZData::Repository());
        const ZDataToken token = repository->AddUserEnteredData(QStringLiteral("Notes"), ZData::DataType::Text, true);
        auto* column = dynamic_cast<ZUserEnteredDataMeasurement*>(repository->FindDataSource(token.GetDataSourceID()));
        if (!column)
            Fail("no text column");
        ExperimentUID set;
        column->CreateUEDDataSet(set, QStringLiteral("Observations"));
        ZData::IDataEdit* edit = column->GetDataEdit(set);
        int row = 0;
        // The row number is the independent value, so the three texts stand at 0, 1 and 2.
        for (const char* text : {"clear", "cloudy", "ice on the rim"})
            edit->AppendDataValue(ZDataValue(double(row++)), ZStringValue(QString::fromLatin1(text)));
        // The signal generator's settings the workbook keeps.
        VLSSigGenOutput* output = TorvuLibShim::GetInstance()->mSigGenOutput;
        output->mMaximumFrequency = 300.0;
        output->setRecordOutputCurrent(true);
    });
    // The calculation has a fixed id, so it does not differ from one run to the next. The reply to
    // the request is not checked here; the dump lists the calculations through EnumCalculations.
    const std::string item = "{\"calcUsesDegrees\": false, \"calcIndex\": 0, \"calcEquation\": \"k=4\", "
                             "\"measurementEUID\": \"{6b1c5a1e-0000-4000-8000-00000000000a}\", \"calcName\": \"k\", "
                             "\"originIndex\": 3}";
    Ask(&DataEngineHandler::handle, "DataEngineHandler", "SyncCalculations", "{\"calcList\": [" + item + "]}");

    for (int type : {10, 12}) {
        const std::string reply = Ask(&ViewModelHandler::handle, "ViewModelHandler", "CreateViewModel",
                                      "{\"Type\": " + std::to_string(type) + "}");
        // Searches the raw reply text for the member name, so it shows that an id was returned but
        // not which one.
        if (reply.find("ViewModelID") == std::string::npos)
            Fail("a view model was not created");
    }
    AddPages(measurement);
}

// The element as text with its attributes in name order: the document keeps
// them in an order that changes from process to process.
void AppendCanonical(const QDomElement& element, int depth, QString& text)
{
    // Indents by one space per level. Values are written without XML escaping: the text is meant
    // for comparison and not for parsing again.
    text += QString(depth, QLatin1Char(' ')) + QLatin1Char('<') + element.tagName();
    const QDomNamedNodeMap attributes = element.attributes();
    QStringList names;
    for (int i = 0; i < attributes.count(); ++i)
        names << attributes.item(i).nodeName();
    // With sorted names, an element with y="1" and x="2" is written as x="2" y="1" in each
    // process.
    names.sort();
    // Both values go into one arg call, which fills the markers in a single pass, so a "%2" inside
    // an attribute's value is left alone.
    for (const QString& name : qAsConst(names))
        text += QStringLiteral(" %1=\"%2\"").arg(name, element.attribute(name));
    text += QStringLiteral(">\n");
    // Children keep their document order, so a change of order shows up in the dump. Nodes other
    // than elements, text and CDATA are dropped.
    for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.isElement())
            AppendCanonical(child.toElement(), depth + 1, text);
        else if (child.isText() || child.isCDATASection())
            text += QString(depth + 1, QLatin1Char(' ')) + child.nodeValue() + QLatin1Char('\n');
    }
    text += QString(depth, QLatin1Char(' ')) + QStringLiteral("</") + element.tagName() + QStringLiteral(">\n");
}

// Gives the save function an empty root element of its own, so each section is written apart from
// the others.
QString SectionText(const std::function<void(QDomElement&)>& save)
{
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Section"));
    document.appendChild(element);
    save(element);
    QString text;
    AppendCanonical(element, 0, text);
    return text;
}

// Collects the state for comparison between a saving and an opening process. What belongs to the
// engine is read in one piece of work on its thread, so no other posted work changes it halfway.
QJsonObject Dump()
{
    QJsonObject dump;
    OnEngine([&] {
        ZDataRepository* repository = static_cast<ZDataRepository*>(ZData::Repository());
        ZDataSummaryDefinition definition;
        definition.AddChildGroup(ZDataSummaryType::DataSource);
        ZDataSummary summary;
        repository->GetDataSummaryList(summary, definition, DataSummaryFilter::AnyVisibility,
                                       ZData::DataSetFilter::NormalSets, ZData::GenericMeasurementType::Enum(-1),
                                       ZData::UnitType::Enum(-1), QList<ZData::GenericMeasurementType::Enum>());
        QJsonArray sources;
        for (int child = 0; child < summary.GetChildCount(); ++child) {
            ZData::IDataSource* source = summary.GetChildAtIndex(child)->GetDataSource();
            // A summary child without a source, or a source without a measurement, is left out of
            // the dump.
            ZData::IDataMeasurement* measurement = source ? repository->GetDataMeasurement(source->GetID()) : nullptr;
            if (!measurement)
                continue;
            QJsonObject entry;
            entry[QStringLiteral("id")] = source->GetID().toString();
            entry[QStringLiteral("name")] = measurement->GetLongName();
            entry[QStringLiteral("type")] = int(source->GetDataSourceType());
            QJsonArray sets;
            // Stays empty for a data timer, whose entry then appears with an empty list of sets.
            QList<ExperimentUID> ids;
            // The data timer's set is the sampling clock of the last
            // recording; the document keeps only its period.
            if (source->GetDataSourceType() != ZData::DataSourceType::DataTimer)
                measurement->GetDataSetIDList(ids, ZData::DataSetFilter::NormalSets);
            for (const ExperimentUID& id : ids) {
                ZData::IDataInfo* info = measurement->GetDataInfo(id);
                ZData::IDataRead* read = info ? info->GetDataRead() : nullptr;
                if (!read)
                    continue;
                QJsonObject set;
                set[QStringLiteral("name")] = info->GetName();
                set[QStringLiteral("run")] = int(info->GetDataGroupNumber());
                QJsonArray values;
                for (unsigned int i = 0; i < read->GetDataSize(); ++i) {
                    ZDataValue x;
                    ZDataValue y;
                    // Each point is read both as a number and as text, so numeric and text columns
                    // give rows of the same shape: independent value, number, text.
                    ZStringValue text;
                    read->GetIndependentValueAtIndex(i, x);
                    read->GetDataAtIndex(i, y);
                    read->GetDataAtIndex(i, text);
                    values.append(QJsonArray{x.GetValue(), y.GetValue(), text.GetText()});
                }
                set[QStringLiteral("values")] = values;
                sets.append(set);
            }
            entry[QStringLiteral("sets")] = sets;
            sources.append(entry);
        }
        dump[QStringLiteral("sources")] = sources;
        QJsonArray runNames;
        ZData::IDataParameterControl* parameters = ZData::RunParameterControl();
        for (unsigned int run : parameters->GetListOfRunParameterIDs()) {
            QVariant name;
            parameters->GetRunParameterValue(name, run, ZData::DataParameter::RunName);
            runNames.append(QStringLiteral("%1:%2").arg(run).arg(name.toString()));
        }
        dump[QStringLiteral("runNames")] = runNames;
        dump[QStringLiteral("settings")] =
                SectionText([](QDomElement& e) { ExperimentControls::ExperimentControl()->Save(e); });
        dump[QStringLiteral("viewModels")] = SectionText([](QDomElement& e) { ViewModelHandler::Save(e); });
        dump[QStringLiteral("sigGen")] = SectionText([](QDomElement& e) { SignalGenerator::Save(e); });
    });
    // Done after the engine work has ended, because Ask posts work of its own and waits for it.
    dump[QStringLiteral("calculations")] = QString::fromStdString(ResultOf(
            Ask(&DataEngineHandler::handle, "DataEngineHandler", "EnumCalculations", "{\"calcComplete\": true}")));
    QJsonObject pages;
    const QString config = QString::fromStdString(FileManager::getInstance()->getApplicationTempPath(kSession))
                           + QStringLiteral("/torvu/workbook/EPUB/config/");
    // The table of contents and the files of the three pages that AddPages adds. A file that
    // cannot be opened is written as "<missing>", so its loss shows as a difference in the dump
    // and does not stop the probe.
    for (const char* name : {"toc.json", "pageIntro.json", "pageCooling.json", "pageSummary.json"}) {
        QFile file(config + QString::fromLatin1(name));
        pages[QString::fromLatin1(name)] =
                file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<missing>");
    }
    dump[QStringLiteral("pages")] = pages;
    return dump;
}

void PrintDump()
{
    // Compact JSON escapes line feeds inside strings, so the indented section texts still fit on
    // the one line that the reader expects.
    std::printf("DUMP:%s\n", QJsonDocument(Dump()).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

// A small experiment with a page of notes that does not compress, so that
// its archive is as large as the notes.
void BuildLargeExperiment(int notesLength)
{
    // Needs no hardware: the data is a user-entered column of 100 computed values, and the notes
    // page supplies the size.
    if (ResultOf(Workbook("clearWorkingFolder")) != "true")
        Fail("the working folder was not cleared");
    OnEngine([] {
        ZDataRepository* repository = static_cast<ZDataRepository*>(ZData::Repository());
        const ZDataToken token = repository->AddUserEnteredData(QStringLiteral("Many"), ZData::DataType::Numeric, true);
        auto* column = dynamic_cast<ZUserEnteredDataMeasurement*>(repository->FindDataSource(token.GetDataSourceID()));
        ExperimentUID set;
        column->CreateUEDDataSet(set, QStringLiteral("Values"));
        ZData::IDataEdit* edit = column->GetDataEdit(set);
        for (int i = 0; i < 100; ++i)
            edit->AppendDataValue(ZDataValue(double(i)), ZDataValue(std::sin(i * 0.37) * 1000.0));
    });
    AddPages("{00000000-0000-0000-0000-000000000000}");
    std::string notes;
    // A fixed start value makes the notes the same in every run. The unsigned arithmetic wraps at
    // 32 bits by definition.
    unsigned int state = 12345;
    for (int i = 0; i < notesLength; ++i) {
        state = state * 1103515245u + 12345u;
        // Takes the higher bits, since the low bits of such a generator repeat after short
        // periods. The first state is 3554416254; shifted by 16 that is 54236, which leaves 0
        // modulo 26 and gives 'a'. Lowercase letters need no escaping in the page text below.
        notes += char('a' + (state >> 16) % 26);
    }
    const std::string page =
            "{\"pageName\": \"Notes\", \"items\": [{\"displayType\": \"TEXT\", \"text\": \"" + notes + "\"}]}";
    // Page number 3 follows the positions 0 to 2 that AddPages used.
    if (ResultOf(Workbook("addPage", "{\"fileName\":\"Notes\",\"appVersion\":\"1.0\",\"pageNumber\":3,"
                                     "\"ownsDashboard\":false,\"needsConversion\":false,\"json\":"
                                     + Quoted(page) + ",\"html\":\"<p>Notes</p>\"}"))
        != "true")
        Fail("the notes page was not added");
}

// Kills the process as soon as the save's archive beside the workbook has
// grown, as a power cut or a kill in the middle of a save would.
void KillWhileTheArchiveIsWritten(const std::string& workbook)
{
    // The path must contain a slash. For /tmp/w/lab.x the folder is /tmp/w and the prefix
    // ".lab.x.zip-", which is how the save's archive has to be named for the watcher to notice it.
    const size_t slash = workbook.rfind('/');
    const std::string folder = workbook.substr(0, slash);
    const std::string prefix = "." + workbook.substr(slash + 1) + ".zip-";
    // The strings are captured by value because the detached thread goes on after this function
    // has returned.
    std::thread([folder, prefix] {
        for (;;) {
            // A folder that cannot be opened is tried again in the next round, about 0.2 ms later.
            if (DIR* handle = ::opendir(folder.c_str())) {
                while (const dirent* entry = ::readdir(handle)) {
                    const std::string name = entry->d_name;
                    struct stat info;
                    // More than 4096 bytes means that content is being written and the file has
                    // not merely been created. SIGKILL cannot be handled, so no cleanup code runs
                    // and the partial archive stays behind.
                    if (name.compare(0, prefix.size(), prefix) == 0
                        && ::stat((folder + "/" + name).c_str(), &info) == 0 && info.st_size > 4096)
                        ::kill(::getpid(), SIGKILL);
                }
                ::closedir(handle);
            }
            ::usleep(200);
        }
    }).detach();
}

// The path is escaped by Quoted, so it may contain quotes or backslashes.
std::string SaveParams(const char* path)
{
    return "{\"filePath\":" + Quoted(path) + ",\"shouldClearAssessmentData\":false,\"appVersion\":\"1.0\"}";
}

} // namespace

int main(int argc, char** argv)
{
    // A workbook argument is required in every mode, even for "start", which does not use it.
    if (argc < 4)
        Fail("usage: WorkbookProbe <resources> save|open|limitedsave|killedsave|start <workbook> [bytes]");
    // Created before StartEngine, which sets the application's names and adopts this thread.
    QCoreApplication application(argc, argv);
    StartEngine(argv[1]);
    const std::string mode = argv[2];
    const char* path = argv[3];
    if (mode == "save") {
        BuildExperiment();
        // The result is printed before the dump, so it reaches the reader even if collecting the
        // dump fails.
        PrintResult(Workbook("saveExperiment", SaveParams(path)));
        PrintDump();
    } else if (mode == "open") {
        // The same sensor is plugged in when the workbook opens.
        OstranaTest::FakeHardware* hardware = nullptr;
        ConnectSensor(hardware);
        PrintResult(Workbook("open", "{\"filePath\":" + Quoted(path) + ",\"appVersion\":\"1.0\"}"));
        PrintDump();
    } else if (mode == "limitedsave" && argc > 4) {
        // Built before the limit is set, so only the save runs into it and not the writing of the
        // working folder.
        BuildLargeExperiment(200000);
        // As a full disk: writes beyond the limit fail.
        std::signal(SIGXFSZ, SIG_IGN);
        // The current limits are read first so that the hard limit stays as it was; only the soft
        // one is lowered. A byte count that is not a number becomes 0. The limit holds for the
        // whole process, so it also covers standard output when that is a regular file.
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = rlim_t(std::strtoull(argv[4], nullptr, 10));
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            Fail("no file-size limit");
        PrintResult(Workbook("saveExperiment", SaveParams(path)));
    } else if (mode == "killedsave") {
        // Four million letters keep the save busy long enough for the watcher, which must be
        // started before the save.
        BuildLargeExperiment(4000000);
        KillWhileTheArchiveIsWritten(path);
        PrintResult(Workbook("saveExperiment", SaveParams(path)));
        // Reached only when the save returns before the watcher strikes. The parent then sees exit
        // status 2 in place of a death by signal.
        Fail("the save finished before it was killed");
    } else if (mode == "start") {
        // What program entry does with what an earlier run left.
        std::printf("RESULT:%d\n", ZipManager::removeStaleTemporaries());
    } else {
        // Also reached by "limitedsave" without its byte count, because that branch asks for a
        // fifth argument.
        Fail("unknown mode");
    }
    // The engine's teardown is not what is tested here.
    std::fflush(stdout);
    // Skips static destructors and exit handlers, and with them the usual flush of standard
    // output, which is why it is flushed just before.
    _exit(0);
}
