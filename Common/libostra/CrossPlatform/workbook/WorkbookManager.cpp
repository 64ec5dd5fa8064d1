/*
 * Builds the folder paths of one session and answers the converters' questions about them, and
 * owns the timer that delays the measurement pass. The getters only join text onto the workbook
 * path and do not look at the disk, while the JSON methods check that the file exists first. When
 * the timer elapses, its handler passes straight on to DoMeasurementCentricity. A static flag
 * shared by all managers decides which of them sets the staging folder.
 */
#include "workbook/WorkbookManager.h"

#include "Events/ZDelegate.h"
#include "Timers/ZTimer.h"
#include "Timers/ZTimerElapsedEventArgs.h"
#include "viewmodels/ViewModelHandler.h"
#include "support/FileManager.h"
#include "support/LocaleManager.h"
#include "engine/DataEngineHelper.h"
#include "hardware/TorvuLibShim.h"
#include "request/JSONText.h"
#include "Strings/Utf8Text.h"

using Utf8Text::FromUtf8;

namespace {

using TimerDelegate = ZTwoArgDelegate<WorkbookManager, WorkbookManager, ZTimer&, ZTimerElapsedEventArgs&>;

} // namespace

bool WorkbookManager::sStagingFolderSet = false;

// Members are initialised in the order the class declares them, not in the order of this list. The
// temporary path needs mSessionId and the workbook path needs the temporary path, so their
// declarations must keep this order.
WorkbookManager::WorkbookManager(const QString& sessionId)
    : mSessionId(sessionId.toStdString()),
      mSessionTempPath(FileManager::getInstance()->getApplicationTempPath(mSessionId)),
      mWorkbookPath(mSessionTempPath + "/torvu/workbook"),
      mMeasurementCentricityTimer(std::make_unique<ZTimer>(TimerRepeat::SingleShot))
{
    mMeasurementCentricityTimer->SetInterval(20);
    mMeasurementCentricityTimer->Elapsed.Subscribe(
            TimerDelegate(this, &WorkbookManager::OnMeasurementCentricityTimerElapsed));
    // Only the first manager moves the staging folder: the first request of
    // a later session would take the engine's new run files out of the open
    // workbook. Nothing is created on disk here.
    if (!sStagingFolderSet) {
        sStagingFolderSet = true;
        TorvuLibShim::CreateStagingDirectories(FromUtf8(StagingConfigFolder()));
    }
}

// Defined here because the header only forward-declares ZTimer, and the unique_ptr needs the
// complete type to delete it.
WorkbookManager::~WorkbookManager() = default;

int WorkbookManager::GetDesiredFileType()
{
    return 7;
}

QString WorkbookManager::GetWorkbookConfigurationPath()
{
    // Unlike the three folder getters below, this path ends without a slash, so a caller has to
    // add one before a file name.
    return FromUtf8(mWorkbookPath + "/EPUB/config");
}

QString WorkbookManager::GetWorkbookHTMLPath()
{
    return FromUtf8(mWorkbookPath + "/EPUB/html/");
}

QString WorkbookManager::GetWorkbookDataPath()
{
    return FromUtf8(mWorkbookPath + "/EPUB/data/");
}

QString WorkbookManager::GetWorkbookImagesPath()
{
    return FromUtf8(mWorkbookPath + "/EPUB/images/");
}

QString WorkbookManager::GetRunFormatString()
{
    return DataEngineHelper::GetRunNumberFormat();
}

QString WorkbookManager::GetEmptyMeasurementName()
{
    return FromUtf8(LocaleManager::getInstance()->getStringForKey(30004));
}

bool WorkbookManager::ReadExperimentJSON(rapidjson::Document& document)
{
    FileManager* files = FileManager::getInstance();
    const std::string path = mWorkbookPath + "/EPUB/config" + "/experiment.json";
    if (!files->exists(path))
        return false;
    const std::string text = files->readTextFile(path);
    // A text holding just the JSON value null parses, yet it counts as no experiment and answers
    // false.
    return JSONText::Parse(document, text) && !document.IsNull();
}

bool WorkbookManager::RemoveExperimentJSON()
{
    FileManager* files = FileManager::getInstance();
    const std::string path = mWorkbookPath + "/EPUB/config" + "/experiment.json";
    if (!files->exists(path))
        return false;
    return files->remove(path);
}

ZData::UnitType::Enum WorkbookManager::MeridelUnitTypeFromOstraUnitID(int unitId)
{
    return ZData::UnitType::Enum(TorvuLibShim::MeridelUnitIDFromOstraUnitID(unitId));
}

ZData::GenericMeasurementType::Enum WorkbookManager::MeridelMeasTypeFromOstraMeasID(int measurementId)
{
    return ZData::GenericMeasurementType::Enum(TorvuLibShim::MeridelMeasTypeFromOstraMeasType(measurementId));
}

ExperimentUID WorkbookManager::getSenseAndControlEUID()
{
    if (!ViewModelHandler::sInstance)
        return ExperimentUID::Null;
    return ViewModelHandler::sInstance->GetSenseAndControlViewModelEUID();
}

void WorkbookManager::OnMeasurementCentricityTimerElapsed(ZTimer&, ZTimerElapsedEventArgs&)
{
    DoMeasurementCentricity();
}
