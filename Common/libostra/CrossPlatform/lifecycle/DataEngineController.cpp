/*
 * Owns the life of the data engine: a single instance starts a thread with a message queue, brings
 * up the repository, calculation manager, experiment control and hardware on it, and takes them
 * down again. Public calls act on that instance and do nothing without it; most post a callback to
 * the thread, while a few run the work directly. Start comes first, and when the data sheets are
 * not there yet, DoDeferredStart does the rest later. Repository events are subscribed during the
 * start and passed on as named events through EventManager.
 */
#include "lifecycle/DataEngineController.h"

#include "Callbacks/ZMemberCallback.h"
#include "ExperimentControl/IExperimentControl.h"
#include "Formatting/ZDateTime.h"
#include "Formatting/ZNumberFormatter.h"
#include "Language/ZCalcFunctionInfo.h"
#include "Locale/ZLocaleSettings.h"
#include "Model/ICalculationManager.h"
#include "Namespaces/Namespace.h"
#include "Namespaces/ZNumberedObjectID.h"
#include "Repository/IRepository.h"
#include "Repository/ZRepositoryEventArgs.h"
#include "Resources/ZHWResourceInfo.h"
#include "Settings/IExperimentSettings.h"
#include "Sources/IDataSource.h"
#include "Sources/ISensorMeasurement.h"
#include "Sources/IUserEnteredDataMeasurement.h"
#include "Sources/ZDataSourceEventArgs.h"
#include "Symbols/ZDataSymbol.h"
#include "System/ZModuleInstance.h"
#include "Threads/_ThreadWithMessageQueueQT.h"
#include "Units/ZUnitType.h"
#include "viewmodels/ViewModelHandler.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/IZelka.h"
#include "camera/CameraManager.h"
#include "support/FileManager.h"
#include "support/LocaleManager.h"
#include "engine/OstraNameSpaceFactory.h"
#include "hardware/TorvuLibShim.h"
#include "request/EventManager.h"

#include <QDir>
#include <QFile>
#include "Threads/ZMutex.h"
#include <QStringList>
#include <QtDebug>

#include <cstdio>

DataEngineController* DataEngineController::sInstance = nullptr;

namespace {

using Controller = DataEngineController;
using Work = ZCallback0<Controller, Controller>;
using AddedDelegate = ZTwoArgDelegate<Controller, Controller, ZData::IRepository&, ZData::ZDataSourceEventArgs&>;
using DeletedDelegate =
        ZTwoArgDelegate<Controller, Controller, ZData::IRepository&, ZData::ZDataSourceDeletedEventArgs&>;
using NameDelegate = ZTwoArgDelegate<Controller, Controller, ZData::IDataSource&, ZData::ZNameChangedEventArgs&>;
using QualifierDelegate = ZOneArgDelegate<Controller, Controller, ZData::IDataSource&>;
using UnitDelegate = ZTwoArgDelegate<Controller, Controller, ZData::IDataSource&, ZData::ZUnitChangedEventArgs&>;

QString Key(int key)
{
    return LocaleManager::getInstance()->getQStringForKey(key);
}

// Both ends are included: 36007 to 36013 gives seven texts, one for each day of the week.
QStringList Keys(int first, int last)
{
    QStringList texts;
    for (int key = first; key <= last; ++key)
        texts.append(Key(key));
    return texts;
}

// Builds the argument text shared by the events on source names. The name is escaped because it
// stands inside double quotes. Both values go into one arg call, so a "%1" within a name is not
// replaced in turn.
QString SourceNameArguments(const ZData::IDataSource& source, const QString& name)
{
    return QStringLiteral("sourceEUID: '%1', sourceName: \"%2\"")
            .arg(source.GetID().toString(), EventManager::EscapeJavascriptString(name));
}

} // namespace

DataEngineController::~DataEngineController() = default;

// ---- public operations ----

void DataEngineController::Start()
{
    // A second call leaves the running instance alone.
    if (sInstance)
        return;
    sInstance = new DataEngineController;
    sInstance->_Start();
}

void DataEngineController::Stop()
{
    if (!sInstance)
        return;
    // The thread works on this instance, so _Stop has to end it before the delete.
    sInstance->_Stop();
    delete sInstance;
    sInstance = nullptr;
}

// Finishes a start that _Start left undone because the data sheets were absent; the thread exists
// by then. OnStart runs directly on the calling thread, and once it has completed, a further call
// returns true without doing anything.
bool DataEngineController::DoDeferredStart()
{
    if (!sInstance || !sInstance->mDataEngineThread)
        return false;
    sInstance->OnStart();
    return true;
}

void DataEngineController::Reset()
{
    if (sInstance)
        PostWorkToDataEngineThread(ZCallback(new Work(sInstance, &Controller::OnReset)));
}

void DataEngineController::SynchronousReset()
{
    // Runs the reset in the caller, so it is complete on return, whereas Reset only queues it.
    if (sInstance)
        sInstance->OnReset();
}

// Used by the tests; nothing in the core calls it.
void DataEngineController::Sleep()
{
    if (sInstance)
        PostWorkToDataEngineThread(ZCallback(new Work(sInstance, &Controller::OnSleep)));
}

// Used by the tests; nothing in the core calls it.
void DataEngineController::Resume()
{
    if (sInstance)
        PostWorkToDataEngineThread(ZCallback(new Work(sInstance, &Controller::OnResume)));
}

bool DataEngineController::CanStartDataEngine()
{
    const QString folder = ZHWResourceInfo::Instance()->GetSensorDataSheetPath();
    std::printf("TorvuLibShim::DataSheetsFilePresent: path = %s\n", folder.toUtf8().constData());
    std::fflush(stdout);
    // The file name is appended without a separator, so the folder path must already end with one.
    if (QFile::exists(folder + QStringLiteral("datasheets.xml")))
        return true;
    qDebug() << "DataEngineController:: datasheets.xml not found";
    return false;
}

void DataEngineController::InitializeStandardSymbolColors()
{
    ZDataSymbol::InitializeStandardColors();
}

void DataEngineController::LocalizeNumberFormatter()
{
    ZLocaleSettings::sLocaleSettingsInstance.ForceDecimalSeparator(Key(4));
    ZNumberFormatter::mPositiveSign = Key(15077);
    ZNumberFormatter::mNegativeSign = Key(15080);
    ZNumberFormatter::mScientificExponentSign = QStringLiteral("E");
    ZNumberFormatter::mMultiplicationXSign = QStringLiteral("x");
    ZNumberFormatter::mMultiplicationStarSign = QStringLiteral("*");
}

void DataEngineController::LocalizeZDateTime()
{
    ZDateTime::SetDOWShortNames(Keys(36007, 36013));
    ZDateTime::SetDOWLongNames(Keys(36000, 36006));
    ZDateTime::SetMonthShortNames(Keys(36033, 36044));
    ZDateTime::SetMonthLongNames(Keys(36021, 36032));
    ZDateTime::SetAMStringLC(Key(36057));
    ZDateTime::SetAMStringUC(Key(20084));
    ZDateTime::SetPMStringLC(Key(36058));
    ZDateTime::SetPMStringUC(Key(20085));
}

// Does nothing without a calculation manager, so StartCalculationManager has to come before it.
void DataEngineController::LocalizeStandardCalculatorFunctionNames()
{
    ZCalcParserLib::ICalculationManager* manager = ZCalcParserLib::CalculationManager();
    if (!manager)
        return;
    ZCalcFunctionInfo& functions = manager->GetFunctionInfo();
    // Both keys hold hexadecimal text, and text that can't be parsed counts as 0. The sub-language
    // goes above the low 10 bits: primary 9 and sub 1 give 1024 + 9 = 1033.
    const unsigned primary = Key(0).toUInt(nullptr, 16);
    const unsigned sub = Key(1).toUInt(nullptr, 16);
    functions.mLanguageID = static_cast<uint16_t>((sub << 10) | primary);
    functions.LocalizeFunctionName(ZCalcParserLib::FuncLess, Key(15144));
    functions.LocalizeFunctionName(ZCalcParserLib::FuncGreater, Key(15143));
    manager->Reset();
}

// ---- on the calling thread ----

void DataEngineController::_Start()
{
    // The thread, resource paths and language are set up before any start work is posted, because
    // OnStart reads the locale settings.
    if (!mDataEngineThread) {
        mDataEngineThread = new ThreadWithMessageQueue;
        mDataEngineThread->start(QThread::InheritPriority);

        const std::string resources = FileManager::getInstance()->getApplicationResourcesPath();
        ZModuleInstance::SetCommonResourcePath(QString::fromStdString(resources));
        ZModuleInstance::SetResourcePath(QDir(QString::fromStdString(resources)));
        ZModuleInstance::SetModuleName(QStringLiteral("Ostrana"));

        ZLocaleSettings& locale = ZLocaleSettings::sLocaleSettingsInstance;
        locale.Initialize();
        locale.SetReadSavedSensorMeasurementNamesFromFile(false);
        std::string code;
        int language = 9;
        int subLanguage = 1;
        // If the language can't be determined, "enu" with 9 and 1 is forced.
        if (LocaleManager::getLanguageInfo(code, language, subLanguage))
            locale.ForceLanguageCode(QString::fromStdString(code), language, subLanguage);
        else
            locale.ForceLanguageCode(QStringLiteral("enu"), 9, 1);
    }
    // Without the data sheets the thread still runs, but no start is posted to it; DoDeferredStart
    // can do that step later.
    if (CanStartDataEngine())
        mDataEngineThread->PostWork(ZCallback(new Work(this, &Controller::OnStart)));
}

void DataEngineController::_Stop()
{
    if (!mDataEngineThread)
        return;
    {
        // The mutex is taken before the quit is posted. OnStop needs the same mutex, so it can't
        // signal until wait has released it, and the wake-up can't be missed.
        ZMutexLocker lock(&mStopMutex);
        mDataEngineThread->PostQuit(ZCallback(new Work(this, &Controller::OnStop)));
        mStopCondition.wait(&mStopMutex);
    }
    // OnStop signals from within the thread, which is then still running; the object may be
    // deleted only after the thread has ended.
    mDataEngineThread->Wait();
    delete mDataEngineThread;
    mDataEngineThread = nullptr;
}

// ---- on the data-engine thread ----

void DataEngineController::OnStart()
{
    // The start can come from the posted callback or from DoDeferredStart; the second one to
    // arrive stops here.
    if (mStarted)
        return;
    ZLocaleSettings& locale = ZLocaleSettings::sLocaleSettingsInstance;
    locale.SetApplicationDateComponentOrder(Key(9));
    locale.SetApplicationNumericDateSeparator(Key(8));
    locale.SetApplicationHoursMinutesSeparator(Key(6));
    locale.SetApplicationMinutesSecondsSeparator(Key(7));
    locale.SetApplication24HourClock(Key(10).toUpper() == QLatin1String("TRUE"));

    InitializeStandardSymbolColors();
    LocalizeNumberFormatter();
    LocalizeZDateTime();

    TorvuLibShim::Start();

    ZData::StartRepository();
    // Subscribed right after the repository starts, so that sources added later in the start are
    // handled as well.
    SubscribeRepository(true);
    ZData::IRepository* repository = ZData::Repository();
    if (repository && repository->GetDataMeasurement(repository->GetTimeDataToken().GetDataSourceID())) {
        QString runPattern = Key(20202);
        // The localized pattern uses printf's placeholder, the repository gets Qt's: a pattern
        // such as "Run %d" becomes "Run %1".
        runPattern.replace(QStringLiteral("%d"), QStringLiteral("%1"));
        repository->SetDefaultRunFormatString(runPattern);
    }

    ZCalcParserLib::StartCalculationManager();
    LocalizeStandardCalculatorFunctionNames();

    // The first question to the naming service: nothing asks before it is installed.
    OstraNameSpaceFactory::Initialize();

    ExperimentControls::ExperimentControl()->Startup();
    // Needs the experiment control to have started up. The common sampling rate is off after a
    // start, but on after OnReset.
    CreateCurrentSettings(false);

    if (Zelka::IZelka* hardware = Zelka::Hardware())
        hardware->ResetZelka();
    // Set last, so that OnReset does nothing until all the services it touches are up.
    mStarted = true;
}

// Makes fresh settings under a new numbered ID and selects them as current; the flag is then
// applied to those current settings, if there are any.
void DataEngineController::CreateCurrentSettings(bool useCommonSamplingRate)
{
    ExperimentControls::IExperimentControl* control = ExperimentControls::ExperimentControl();
    const Namespaces::ZNumberedObjectID id = Namespaces::ZNumberedObjectID::Create(Namespaces::Namespace::WorkBookPage);
    control->CreateSettings(id.GetValue(), false);
    control->SetCurrentSettings(id.GetValue());
    control->SetDisableCommonSamplingRateForSingleSensor(true);
    if (ExperimentControls::IExperimentSettings* settings = control->GetCurrentSettings())
        settings->_SetUseCommonSamplingRate(useCommonSamplingRate);
}

// Takes the services down, view models first and the repository last, so that the users go before
// what they use. The mutex is held throughout, and _Stop can continue only once this returns and
// releases it.
void DataEngineController::OnStop()
{
    ZMutexLocker lock(&mStopMutex);
    ViewModelHandler::DeleteInstance();
    // Camera polling ticks on this thread; it ends here, and an open camera's frame thread with it.
    CameraManager::getInstance()->Shutdown();
    ExperimentControls::ExperimentControl()->Shutdown();
    TorvuLibShim::Stop();
    ZCalcParserLib::StopCalculationManager();
    if (ZData::Repository()) {
        // The handlers are disconnected while the repository still exists, as SubscribeRepository
        // needs it.
        SubscribeRepository(false);
        ZData::StopRepository();
    }
    mStopCondition.wakeAll();
}

void DataEngineController::OnReset()
{
    // The services reset here exist only after the start.
    if (!mStarted)
        return;
    ViewModelHandler::Reset();
    ExperimentControls::ExperimentControl()->Reset();
    // The numbering is reset before CreateCurrentSettings asks for an ID, so the new settings take
    // theirs from the restarted sequence.
    Namespaces::ZNumberedObjectID::Reset();
    CreateCurrentSettings(true);
    if (ZData::IRepository* repository = ZData::Repository()) {
        repository->Reset();
        SubscribeRepository(true);
    }
    if (ZCalcParserLib::ICalculationManager* manager = ZCalcParserLib::CalculationManager())
        manager->Reset();
    if (TorvuLibShim* shim = TorvuLibShim::GetInstance())
        shim->ResetHardware();
    ViewModelHandler::ResetEventHandlers();
    // Raised after the services and event handlers are reset, so that listeners find the new
    // state.
    EventManager::RaiseFromCore(QStringLiteral("SubsytemReset"), QString());
    // Cleared at the end, so that IDs added by OnDataSourceDeleted during the reset go too.
    mDeletedDataSourceIDs.clear();
}

void DataEngineController::OnSleep()
{
    // Activity stops before the hardware is put to sleep. OnResume wakes the hardware but does not
    // start the activity again.
    ExperimentControls::ExperimentControl()->StopActivity();
    if (Zelka::IZelka* hardware = Zelka::Hardware())
        hardware->Sleep();
}

void DataEngineController::OnResume()
{
    if (Zelka::IZelka* hardware = Zelka::Hardware())
        hardware->Resume();
}

// One routine connects and disconnects, which keeps the two event lists the same. Without a
// repository it does nothing.
void DataEngineController::SubscribeRepository(bool subscribe)
{
    ZData::IRepository* repository = ZData::Repository();
    if (!repository)
        return;
    ConnectEvent(subscribe, repository->DataSourceAdded, AddedDelegate(this, &Controller::OnDataSourceAdded));
    ConnectEvent(subscribe, repository->DataSourceDeleted, DeletedDelegate(this, &Controller::OnDataSourceDeleted));
}

// ---- events ----

void DataEngineController::OnDataSourceAdded(ZData::IRepository&, ZData::ZDataSourceEventArgs& args)
{
    ZData::IDataSource* source = args.mSource;
    if (!source)
        return;
    const ZData::DataSourceType::Enum type = source->GetDataSourceType();
    if (type == ZData::DataSourceType::SensorMeasurement) {
        auto* sensorMeasurement = dynamic_cast<ZData::ISensorMeasurement*>(source);
        // A failed cast or a missing measurement leaves the typical range as it is.
        if (Zelka::IMeasurement* measurement = sensorMeasurement ? sensorMeasurement->GetMeasurement() : nullptr) {
            source->SetMinimumTypicalValue(measurement->GetMinimum());
            source->SetMaximumTypicalValue(measurement->GetMaximum());
        }
    } else if (type == ZData::DataSourceType::UserEnteredDataMeasurement) {
        if (auto* userEntered = dynamic_cast<ZData::IUserEnteredDataMeasurement*>(source))
            userEntered->SetDataType(ZData::DataType::Mixed);
    }
    // Every added source is subscribed, whatever its type. This follows the setup above, so
    // changes made there are not reported by these handlers.
    source->NameChangedEvent.Subscribe(NameDelegate(this, &Controller::OnDataSourceNameChanged));
    source->QualifierNameChangedEvent.Subscribe(QualifierDelegate(this, &Controller::OnQualifierNameChanged));
    source->BaseUnitChangedEvent.Subscribe(UnitDelegate(this, &Controller::OnDataSourceBaseUnitChanged));
}

void DataEngineController::OnDataSourceDeleted(ZData::IRepository&, ZData::ZDataSourceDeletedEventArgs& args)
{
    ZData::IDataSource* source = args.mSource;
    if (!source)
        return;
    // The name and ID are read from the source while it is still at hand; afterwards only the ID
    // is kept, until the next reset.
    EventManager::RaiseFromCore(QStringLiteral("DataSourceRemoved"),
                                SourceNameArguments(*source, source->GetLongName()));
    mDeletedDataSourceIDs.append(source->GetID());
}

void DataEngineController::OnDataSourceNameChanged(ZData::IDataSource& source, ZData::ZNameChangedEventArgs& args)
{
    // Changes to other forms of the name raise no event.
    if (args.mWhich != ZData::ZNameChangedEventArgs::Long)
        return;
    EventManager::RaiseFromCore(QStringLiteral("SourceNameChanged"), SourceNameArguments(source, source.GetLongName()));
}

void DataEngineController::OnQualifierNameChanged(ZData::IDataSource& source)
{
    // Sends the name with its qualifier only when the source shows one. The event is the same as
    // for a plain rename, so listeners handle both alike.
    const QString name =
            source.GetShowDataSourceNameQualifier() ? source.GetQualifiedLongName() : source.GetLongName();
    EventManager::RaiseFromCore(QStringLiteral("SourceNameChanged"), SourceNameArguments(source, name));
}

void DataEngineController::OnDataSourceBaseUnitChanged(ZData::IDataSource& source, ZData::ZUnitChangedEventArgs& args)
{
    // Only a change to a custom unit is reported; a change to any other unit ends here.
    if (args.mNewUnit != ZData::UnitType::Custom)
        return;
    EventManager::RaiseFromCore(QStringLiteral("UnitNameChanged"),
                                QStringLiteral("sourceEUID: '%1', unitName: '%2'")
                                    .arg(source.GetID().toString(),
                                         EventManager::EscapeJavascriptString(source.GetDefaultUnitString())));
}
