/*
 * Moves the whole experiment between the data engine and "main.xml", and later ties saved sensor
 * measurements to live ones. Saving gives each engine part its own named section, and reading
 * finds the sections by the same names. While the hardware section opens, measurements that are
 * not ready to collect are listed as pending; hardware events then start a timer whose pass looks
 * for live replacements and rewrites the ids in the page files. Two repair methods at the end edit
 * the stored XML directly, without the engine.
 */
#include "workbook/WorkbookManager.h"

#include "Enumerations/ZDataKinds.h"
#include "Events/ZDelegate.h"
#include "ExperimentControl/IExperimentControl.h"
#include "Model/ICalculationManager.h"
#include "Namespaces/ZNumberedObjectID.h"
#include "Repository/IRepository.h"
#include "Repository/ZRepositoryEventArgs.h"
#include "Sources/IDataSource.h"
#include "Sources/ISensorMeasurement.h"
#include "Sources/ZDataSourceEventArgs.h"
#include "Sources/ZDataSummary.h"
#include "System/ZFileSave.h"
#include "System/ZModuleInstance.h"
#include "Timers/ZTimer.h"
#include "viewmodels/ViewModelHandler.h"
#include "hardware/BreezelFan.h"
#include "hardware/RoverlyAccessories.h"
#include "Xml/DomUtils.h"
#include "Zelka/ISensor.h"
#include "Zelka/IZelka.h"
#include "Zelka/MeasurementEventArgs.h"
#include "hardware/SignalGenerator.h"
#include "support/FileManager.h"
#include "hardware/TorvuLibShim.h"
#include "lifecycle/DataEngineController.h"
#include "request/JSONText.h"
#include "engine/DataEngineHelper.h"
#include "Strings/Utf8Text.h"
#include "JSON/JSONHelper.h"

#include <QDomDocument>
#include <QFile>
#include <QSet>
#include <QtDebug>

using Utf8Text::FromUtf8;

namespace {

using AddedDelegate =
        ZTwoArgDelegate<WorkbookManager, WorkbookManager, ZData::IRepository&, ZData::ZDataSourceEventArgs&>;

// The generic type of ion-selective measurements that never take part in centricity.
const int kIonSelectiveGenericType = 66;

// QDomElement is a handle to a shared node, so the returned element can be filled after it has
// been attached to its parent.
QDomElement AppendSection(QDomDocument& document, QDomElement& parent, const char* name)
{
    QDomElement element = document.createElement(QString::fromLatin1(name));
    parent.appendChild(element);
    return element;
}

// Gives a null element when there is no such child, and a null parent gives a null child in turn.
// Chained lookups and the loops over siblings therefore need no checks between steps: without a
// "Hardware" section the search for "Interface" simply yields nothing.
QDomElement Child(const QDomNode& parent, const char* name)
{
    return parent.firstChildElement(QString::fromLatin1(name));
}

// A sensor without the attribute counts as turned on.
bool SensorTurnedOn(QDomElement sensor)
{
    bool on = true;
    DomUtils::ReadBool(sensor, QStringLiteral("UserTurnedSensorOn"), on);
    return on;
}

using JSONHelper::FindMember;

// Reads the configuration's main.xml; content that does not parse gives an
// empty document. False when the file cannot be opened.
bool ParseMainXML(const std::string& config, QDomDocument& document)
{
    QFile file(FromUtf8(config + "main.xml"));
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "Error opening main.xml";
        return false;
    }
    if (!document.setContent(&file))
        document = QDomDocument();
    return true;
}

// A repair leaves a workbook without its configuration folder alone.
bool ParseExistingMainXML(const std::string& config, QDomDocument& document)
{
    return FileManager::getInstance()->exists(config) && ParseMainXML(config, document);
}

} // namespace

// A part of the engine that does not exist leaves its section empty instead of dropping it, so the
// main sections are present in every document written here. The element names must match those
// that ReadExperimentXML looks for.
bool WorkbookManager::UpdateExperimentXML()
{
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("OstraExperiment"));
    document.appendChild(root);

    QDomElement names = AppendSection(document, root, "NameFactory");
    Namespaces::ZNumberedObjectID::Save(names);

    QDomElement hardwareSection = AppendSection(document, root, "Hardware");
    if (Zelka::IZelka* hardware = Zelka::Hardware()) {
        // The save-file configuration is switched on just for this Save and cleared straight
        // after, so the three calls belong together.
        hardware->SetSaveFileConfiguration(true);
        hardware->Save(hardwareSection);
        hardware->ClearOpenSaveFileConfiguration();
    }

    QDomElement repositorySection = AppendSection(document, root, "DataRepository");
    if (ZData::IRepository* repository = ZData::Repository())
        repository->Save(repositorySection);

    QDomElement calculations = document.createElement(QStringLiteral("CalculationManager"));
    if (ZCalcParserLib::ICalculationManager* manager = ZCalcParserLib::CalculationManager())
        manager->Save(calculations);
    root.appendChild(calculations);

    QDomElement control = AppendSection(document, root, "ExperimentControl");
    ExperimentControls::ExperimentControl()->Save(control);

    QDomElement workbook = document.createElement(QStringLiteral("Workbook"));
    QDomElement viewModels = document.createElement(QStringLiteral("ViewModels"));
    ViewModelHandler::Save(viewModels);
    workbook.appendChild(viewModels);
    // Empty without the signal-generator output.
    QDomElement sigGen = document.createElement(QStringLiteral("SigGenState"));
    SignalGenerator::Save(sigGen);
    workbook.appendChild(sigGen);
    // Only what the user changed on the cart's accessories is written.
    RoverlyAccessories& cart = RoverlyAccessories::sInstance;
    if (cart.HasVectorDisplayChanges() || cart.mHasLobrexSettings || cart.HasRoverlyFanChanges()
        || cart.HasRoverlyMotorChanges()) {
        QDomElement accessories = document.createElement(QStringLiteral("RoverlyAccessoryState"));
        cart.Save(accessories);
        workbook.appendChild(accessories);
    }
    root.appendChild(workbook);

    return WriteExperimentXML(document);
}

bool WorkbookManager::WriteExperimentXML(QDomDocument& document)
{
    // Written beside "main.xml" and moved over it only when whole: a failed
    // write (a full disk) answers false and leaves the earlier document.
    ZFileSave file(ConfigFolder() + "main.xml");
    if (!file.Open()) {
        qDebug() << "Could not open main.xml for writing";
        return false;
    }
    return file.Write(document.toString(1).toUtf8()) && file.Commit();
}

// False means that "main.xml" could not be opened. A missing section reaches the numbering,
// hardware, control, repository and calculations as a null element, whereas the view models and
// accessories are opened only when theirs exists.
bool WorkbookManager::ReadExperimentXML()
{
    FileManager* files = FileManager::getInstance();
    const std::string config = ConfigFolder();
    if (!files->exists(config))
        files->createDirectory(config);
    TorvuLibShim::CreateStagingDirectories(FromUtf8(config));

    QDomDocument document;
    if (!ParseMainXML(config, document))
        return false;
    QDomElement root = Child(document, "OstraExperiment");

    // The saved numbering is restored before any part opens, so that objects created during the
    // read continue from the saved numbers.
    QDomElement names = Child(root, "NameFactory");
    Namespaces::ZNumberedObjectID::Open(names);

    ZData::IRepository* repository = ZData::Repository();
    // The handler listens only while the hardware section opens. Sources added by that step get a
    // measurement reference and may become pending; those the repository adds when it opens
    // further down do not pass through it.
    if (repository)
        repository->DataSourceAdded.Subscribe(AddedDelegate(this, &WorkbookManager::OnDataSourceAdded));
    QDomElement hardwareSection = Child(root, "Hardware");
    if (Zelka::IZelka* hardware = Zelka::Hardware())
        hardware->Open(hardwareSection);
    // Unsubscribing works with a newly built delegate because it names the same object and method
    // as the subscribed one.
    if (repository)
        repository->DataSourceAdded.Unsubscribe(AddedDelegate(this, &WorkbookManager::OnDataSourceAdded));
    if (TorvuLibShim* shim = TorvuLibShim::GetInstance())
        shim->OnHardwareReadFromExperimentXML();

    QDomElement control = Child(root, "ExperimentControl");
    ExperimentControls::ExperimentControl()->Open(control);

    QDomElement repositorySection = Child(root, "DataRepository");
    if (repository)
        repository->Open(repositorySection);

    QDomElement calculations = Child(root, "CalculationManager");
    if (ZCalcParserLib::ICalculationManager* manager = ZCalcParserLib::CalculationManager())
        manager->Open(calculations);

    QDomElement workbook = Child(root, "Workbook");
    // View models are also accepted directly below the root, for a document that has no "Workbook"
    // section.
    QDomElement viewModels = Child(workbook.isNull() ? root : workbook, "ViewModels");
    if (!viewModels.isNull())
        ViewModelHandler::Open(viewModels);
    if (!workbook.isNull()) {
        QDomElement sigGen = Child(workbook, "SigGenState");
        if (!sigGen.isNull())
            SignalGenerator::Open(sigGen);
        // An older experiment's fan state; this system never writes it.
        QDomElement fan = Child(workbook, "BreezelState");
        // Without a stored state the fan is reset, so that settings from the experiment open
        // before do not carry over into this one.
        if (fan.isNull())
            BreezelFan::sInstance.Reset();
        else
            BreezelFan::sInstance.Open(Zelka::OutputDeviceType::BreezelFan, fan);
        QDomElement accessories = Child(workbook, "RoverlyAccessoryState");
        if (!accessories.isNull())
            RoverlyAccessories::sInstance.Open(accessories);
    }
    return true;
}

// Resets the engine and reads "main.xml" again. The hard-reset flag is global, so its value is
// kept and put back once the reset is done. With persistDataFiles true the reset runs with the
// flag off, with false it runs with the flag on, and either way the earlier value holds again
// before the read.
bool WorkbookManager::ReloadExperimentXML(bool persistDataFiles)
{
    const bool hardReset = ZModuleInstance::GetModuleRequiresHardReset();
    // The sensors attached now come back as their adapters and ports reappear.
    if (TorvuLibShim* shim = TorvuLibShim::GetInstance())
        shim->StashHardwareConfiguration(true);
    ZModuleInstance::SetModuleRequiresHardReset(!persistDataFiles);
    DataEngineController::SynchronousReset();
    ZModuleInstance::SetModuleRequiresHardReset(hardReset);
    return ReadExperimentXML();
}

void WorkbookManager::OnDataSourceAdded(ZData::IRepository& repository, ZData::ZDataSourceEventArgs& args)
{
    ZData::IDataSource* source = args.mSource;
    if (!source)
        return;
    // Every added source gets the reference, whatever its type; only the pending list below is
    // limited to sensor measurements.
    source->AddMeasurementReference();
    if (!ZData::DataSourceType::IsSensorMeasurement(source->GetDataSourceType()))
        return;
    const ExperimentUID id = source->GetID();
    ZData::ISensorMeasurement* measurement = repository.GetSensorMeasurement(id);
    // Only measurements that cannot collect yet are listed, and each id just once, which is why
    // removing a single entry on deletion is enough.
    if (measurement && !measurement->IsReadyToCollect() && !mPendingMeasurements.contains(id))
        mPendingMeasurements.append(id);
}

void WorkbookManager::OnDataSourceDeleted(ZData::IRepository&, ZData::ZDataSourceDeletedEventArgs& args)
{
    if (args.mSource && ZData::DataSourceType::IsSensorMeasurement(args.mSource->GetDataSourceType()))
        mPendingMeasurements.removeOne(args.mSource->GetID());
}

void WorkbookManager::OnMeasurementAdded(Zelka::IZelka&, Zelka::MeasurementAddedEventArgs&)
{
    // The timer is single-shot and started only when idle. A burst of hardware events thus leads
    // to one pass, and later events do not push that pass back.
    if (!mMeasurementCentricityTimer->IsActive())
        mMeasurementCentricityTimer->Start();
}

void WorkbookManager::OnMeasurementAvailable(Zelka::IZelka&, Zelka::MeasurementEventArgs&)
{
    if (!mMeasurementCentricityTimer->IsActive())
        mMeasurementCentricityTimer->Start();
}

// For each pending id, looks for the first live measurement of the same generic type that is still
// free, lets the repository replace the saved one with it and then updates the pages. Ids without
// a match stay listed and are tried again at the next pass. This method removes nothing from the
// list itself; that is left to OnDataSourceDeleted.
void WorkbookManager::DoMeasurementCentricity()
{
    ZData::IRepository* repository = ZData::Repository();
    if (!repository)
        return;
    for (int index = 0; index < mPendingMeasurements.size(); ++index) {
        // Copied rather than referenced, and the size is read anew each turn, because
        // OnDataSourceDeleted shortens this same list.
        const ExperimentUID id = mPendingMeasurements.at(index);
        // The list keeps ids: a measurement gone since it was listed is passed over.
        ZData::ISensorMeasurement* saved = repository->GetSensorMeasurement(id);
        if (!saved)
            continue;
        const Zelka::ISensor* sensor = saved->GetSensor();
        const bool analog = sensor && sensor->IsJXAnalogSensor();
        // A measurement that can already collect needs no replacement, except that one from an
        // analog sensor is still matched against the others.
        if (saved->IsReadyToCollect() && !analog)
            continue;
        if (saved->IsISEMeasurement() && saved->GetGenericMeasurementType() == kIonSelectiveGenericType)
            continue;

        // Summarised again for each saved measurement, because a replacement made in an earlier
        // turn changes what is available. Take saved A and B and live X and Y, all of one type: A
        // gets X, and once X names the source it replaces, B passes it over and gets Y.
        ZDataSummary summary;
        DataEngineHelper::SummarizeDataSources(*repository, summary);
        ExperimentUID target;
        for (int child = 0; child < summary.GetChildCount(); ++child) {
            ZDataSummary* node = summary.GetChildAtIndex(child);
            ZData::IDataSource* source = node ? node->GetDataSource() : nullptr;
            if (!source || !ZData::DataSourceType::IsSensorMeasurement(source->GetDataSourceType()))
                continue;
            const ExperimentUID candidateId = source->GetID();
            // The saved measurement is itself among the repository's sources, and a ready analog
            // one would otherwise be matched with itself.
            if (candidateId == id)
                continue;
            ZData::ISensorMeasurement* candidate = repository->GetSensorMeasurement(candidateId);
            if (!candidate || !candidate->IsReadyToCollect())
                continue;
            // A live measurement that already stands in for a saved one is taken, so no two saved
            // measurements share it.
            if (!candidate->GetReplacesDataSourceID().isNull())
                continue;
            // This depends on the saved measurement alone: once it has been replaced, every
            // candidate is refused and the target stays null.
            if (!saved->GetReplacedByDataSourceID().isNull())
                continue;
            if (candidate->GetGenericMeasurementType() != saved->GetGenericMeasurementType())
                continue;
            // The same exclusion as for the saved measurement above, applied to the live side.
            if (candidate->IsISEMeasurement()
                && candidate->GetGenericMeasurementType() == kIonSelectiveGenericType)
                continue;
            target = candidateId;
            break;
        }
        if (target.isNull())
            continue;
        // The engine changes first and the page files follow, so that the stored displays name the
        // measurement the repository now uses.
        repository->ReplaceDataSource(id, target, false);
        ReplaceMeasurementEUIDInPageJSON(id, target);
    }
}

// Walks every page file and replaces the old id wherever the display types handled below keep one.
// Each display type stores its measurements in a different place, so a new type that holds
// measurement ids needs its own branch here, or its displays keep the old id.
void WorkbookManager::ReplaceMeasurementEUIDInPageJSON(const ExperimentUID& oldId, const ExperimentUID& newId)
{
    ForEachPage([&](const std::string& jsonFile, rapidjson::Document& page) {
        bool changed = false;
        // Accepts null, so the results of the lookups can be handed over unchecked. The |=
        // operator does not short-circuit, so the replacement still runs after an earlier one has
        // set the flag; writing it with || would stop at the first match on the page.
        auto item = [&](rapidjson::Value* object) {
            if (object && object->IsObject())
                changed |= ReplaceMeasurementEUIDInItemJSON(oldId, newId, *object, page);
        };
        auto axis = [&](rapidjson::Value* object) {
            if (object && object->IsObject())
                changed |= ReplaceMeasurementEUIDInAxisJSON(oldId, newId, *object, page);
        };
        auto eachOf = [](rapidjson::Value* list, const std::function<void(rapidjson::Value*)>& function) {
            if (!list || !list->IsArray())
                return;
            for (rapidjson::Value& element : list->GetArray())
                function(&element);
        };

        // Indexed without a check because ForEachPage passes on only pages that hold an "items"
        // array.
        for (rapidjson::Value& display : page["items"].GetArray()) {
            rapidjson::Value* typeValue = FindMember(display, "displayType");
            if (!typeValue || !typeValue->IsString())
                continue;
            const std::string type(typeValue->GetString(), typeValue->GetStringLength());
            if (type == "GRAPH" || type == "BARGRAPH" || type == "SCOPE" || type == "FFT") {
                // Of the horizontal axes only the first entry is updated, while all the vertical
                // ones are.
                rapidjson::Value* x = JSONHelper::FindArray(display, "xAxisList");
                if (x && !x->Empty())
                    item(&(*x)[0]);
                eachOf(JSONHelper::FindArray(display, "yAxisList"), item);
            } else if (type == "LINEGRAPH3" || type == "BARGRAPH3" || type == "SCOPE3" || type == "FFT3") {
                // These displays keep their ids one level deeper, inside the configuration of each
                // axis, so they go through the axis function instead of the item function.
                eachOf(JSONHelper::FindArray(display, "PlotAreaConfigList"), [&](rapidjson::Value* area) {
                    if (!area->IsObject())
                        return;
                    axis(JSONHelper::FindObject(*area, "IndependentAxisConfig"));
                    eachOf(JSONHelper::FindArray(*area, "LeftAxisConfigList"), axis);
                    eachOf(JSONHelper::FindArray(*area, "RightAxisConfigList"), axis);
                });
            } else if (type == "DIGITS" || type == "METER") {
                // Here the id sits on the display object itself.
                item(&display);
            } else if (type == "DIGITS3") {
                item(JSONHelper::FindObject(display, "CurrentMeasurementItem"));
                item(JSONHelper::FindObject(display, "DefaultMeasurementItem"));
            } else if (type == "TABLE") {
                eachOf(JSONHelper::FindArray(display, "columns"), item);
            } else if (type == "BARMETER3") {
                // The meter's measurement list and its two axes each store ids of their own, so
                // both places are updated.
                if (rapidjson::Value* meter = JSONHelper::FindObject(display, "InternalBarMeterConfig"))
                    eachOf(JSONHelper::FindArray(*meter, "MeasurementList"), item);
                if (rapidjson::Value* area = JSONHelper::FindObject(display, "RenderAreaConfig")) {
                    axis(JSONHelper::FindObject(*area, "XAxisConfig"));
                    axis(JSONHelper::FindObject(*area, "YAxisConfig"));
                }
            }
        }
        // Pages without the old id are not rewritten. Answering true afterwards makes ForEachPage
        // go on to the next page.
        if (changed)
            WritePageJSON(jsonFile, page);
        return true;
    });
}

bool WorkbookManager::ReplaceMeasurementEUIDInItemJSON(const ExperimentUID& oldId, const ExperimentUID& newId,
                                                       rapidjson::Value& object, rapidjson::Document& document)
{
    rapidjson::Value* value = FindMember(object, "measurementEUID");
    // A text that is no id parses as the null id and never matches.
    if (oldId.isNull() || !value || !value->IsString())
        return false;
    const ExperimentUID id(QString::fromUtf8(value->GetString(), static_cast<int>(value->GetStringLength())));
    if (id != oldId)
        return false;
    const QByteArray text = newId.toString().toLatin1();
    // Passing the allocator makes rapidjson copy the text, which is needed because the byte array
    // ends with this function. The document must be the one that owns the object, so that the copy
    // lives as long as the value.
    value->SetString(text.constData(), static_cast<rapidjson::SizeType>(text.size()), document.GetAllocator());
    return true;
}

// Follows "InternalConfig" and then "CurrentMeasurementItem" down to the object that holds the id.
// If either step is missing, the axis stays unchanged and the answer is false.
bool WorkbookManager::ReplaceMeasurementEUIDInAxisJSON(const ExperimentUID& oldId, const ExperimentUID& newId,
                                                       rapidjson::Value& axis, rapidjson::Document& document)
{
    rapidjson::Value* config = JSONHelper::FindObject(axis, "InternalConfig");
    rapidjson::Value* reference = config ? JSONHelper::FindObject(*config, "CurrentMeasurementItem") : nullptr;
    return reference && ReplaceMeasurementEUIDInItemJSON(oldId, newId, *reference, document);
}

bool WorkbookManager::WriteObjectEUIDIntoJSON(const ExperimentUID& id, rapidjson::Value& object,
                                              rapidjson::Document::AllocatorType& allocator)
{
    if (id.isNull() || !object.IsObject())
        return false;
    const QByteArray text = id.toString().toLatin1();
    // AddMember does not look for an existing member of the same name, so the object must not have
    // a "measurementEUID" yet.
    object.AddMember("measurementEUID",
                     rapidjson::Value(text.constData(), static_cast<rapidjson::SizeType>(text.size()), allocator),
                     allocator);
    return true;
}

// Sets a text member, first turning a value that is not an object into an empty one, which
// discards what it held. With memberIsNew the search for an old member is skipped, so the caller
// must be sure that there is none.
bool WorkbookManager::WriteStringValueToJSON(const char* name, const std::string& text, rapidjson::Value& object,
                                             rapidjson::Document& document, bool memberIsNew)
{
    rapidjson::Document::AllocatorType& allocator = document.GetAllocator();
    if (!object.IsObject())
        object.SetObject();
    if (!memberIsNew) {
        // RemoveMember takes out one match per call, so the loop also clears duplicates:
        // {"a":1,"a":2} with "a" set to "x" ends as {"a":"x"}.
        while (object.RemoveMember(name)) {
        }
    }
    object.AddMember(rapidjson::Value(name, allocator),
                     rapidjson::Value(text.data(), static_cast<rapidjson::SizeType>(text.size()), allocator),
                     allocator);
    return true;
}

// Removes the first interface of type 23 and then the repository's data sources that belong to its
// measurements. When there is nothing to remove it answers true without writing the file.
bool WorkbookManager::ExciseOnboardSensorsFromXML()
{
    QDomDocument document;
    if (!ParseExistingMainXML(ConfigFolder(), document))
        return false;
    QDomElement root = Child(document, "OstraExperiment");
    QDomElement hardware = Child(root, "Hardware");
    QSet<QString> measurementIds;
    bool removed = false;
    for (QDomElement anInterface = Child(hardware, "Interface"); !anInterface.isNull();
         anInterface = anInterface.nextSiblingElement(QStringLiteral("Interface"))) {
        bool isNumber = false;
        if (anInterface.attribute(QStringLiteral("Type")).toInt(&isNumber) != 23 || !isNumber)
            continue;
        for (QDomElement channel = Child(anInterface, "Channel"); !channel.isNull();
             channel = channel.nextSiblingElement(QStringLiteral("Channel"))) {
            const QDomElement sensor = Child(channel, "Sensor");
            // The ids are collected before the interface is removed, as they are the only link to
            // its data sources in the repository section.
            for (QDomElement measurement = Child(sensor, "Measurement"); !measurement.isNull();
                 measurement = measurement.nextSiblingElement(QStringLiteral("Measurement")))
                measurementIds.insert(measurement.attribute(QStringLiteral("EUID")));
        }
        // A removed element has no next sibling, so the loop could not continue from it; the
        // search ends with this first match.
        hardware.removeChild(anInterface);
        removed = true;
        break;
    }

    QDomElement repository = Child(root, "DataRepository");
    bool again = true;
    // The scan starts over after each removal for the same reason, and ends with a pass that finds
    // nothing. Three matching sources therefore take four passes.
    while (again) {
        again = false;
        for (QDomElement source = Child(repository, "DataSource"); !source.isNull();
             source = source.nextSiblingElement(QStringLiteral("DataSource"))) {
            // A measurement without an id puts an empty text into the set. Testing for the
            // attribute keeps sources that have no id from matching it.
            if (source.hasAttribute(QStringLiteral("EUID"))
                && measurementIds.contains(source.attribute(QStringLiteral("EUID")))) {
                repository.removeChild(source);
                removed = again = true;
                break;
            }
        }
    }
    return removed ? WriteExperimentXML(document) : true;
}

// When exactly one sensor is turned on and the common sampling rate is in use, switches the
// settings to that sensor. Cases that need no correction answer true and leave the file alone;
// false means that the document could not be opened or written.
bool WorkbookManager::CorrectSamplingRateInXML()
{
    QDomDocument document;
    if (!ParseExistingMainXML(ConfigFolder(), document))
        return false;
    QDomElement root = Child(document, "OstraExperiment");
    QString turnedOn;
    int count = 0;
    for (QDomElement anInterface = Child(Child(root, "Hardware"), "Interface"); !anInterface.isNull();
         anInterface = anInterface.nextSiblingElement(QStringLiteral("Interface"))) {
        for (QDomElement channel = Child(anInterface, "Channel"); !channel.isNull();
             channel = channel.nextSiblingElement(QStringLiteral("Channel"))) {
            const QDomElement sensor = Child(channel, "Sensor");
            if (sensor.isNull())
                continue;
            if (SensorTurnedOn(sensor)) {
                // Only the first sensor's id is kept, but counting goes on, since a second sensor
                // turned on rules the correction out.
                if (count == 0)
                    turnedOn = sensor.attribute(QStringLiteral("EUID"));
                ++count;
            }
        }
    }

    const QDomElement control = Child(root, "ExperimentControl");
    if (count != 1 || control.isNull())
        return true;
    const QDomElement settings = Child(Child(control, "ExperimentSettingsCollection"), "ExperimentSettings");
    QDomElement common = Child(settings, "UseCommonSamplingRate");
    QDomElement target = Child(settings, "TargetSensor");
    QDomElement active = Child(settings, "ActiveSensorSettings");
    bool isNumber = false;
    const int useCommon = common.attribute(QStringLiteral("Value")).toInt(&isNumber);
    // Everything is checked before the first change, so the three settings below change together
    // or not at all. A missing or non-numeric "Value" also ends here, because toInt then reports
    // failure.
    if (settings.isNull() || common.isNull() || !isNumber || useCommon == 0 || target.isNull() || active.isNull())
        return true;
    // With one sensor on whose id is X, a common-rate value of 1 becomes 0, and both the target
    // sensor and the active settings then name X.
    common.setAttribute(QStringLiteral("Value"), 0);
    target.setAttribute(QStringLiteral("Value"), turnedOn);
    active.setAttribute(QStringLiteral("SensorUid"), turnedOn);
    return WriteExperimentXML(document);
}
