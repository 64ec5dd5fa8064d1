#pragma once

#include "Converters/IOTKConversionHelper.h"
#include "Events/ZEventHandlerHost.h"
#include "Identifiers/ExperimentUID.h"

#include <QList>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class IExperimentFileImport;
class QDomDocument;
class ZTimer;
class ZTimerElapsedEventArgs;

namespace ZData {
class IRepository;
class ZDataSourceEventArgs;
class ZDataSourceDeletedEventArgs;
class ZExportProgressEventArgs;
} // namespace ZData

namespace Zelka {
class IZelka;
class MeasurementAddedEventArgs;
class MeasurementEventArgs;
} // namespace Zelka

// The file version this system writes into "versionInfo.json".
extern const char* const kFileVersionString;

// The workbook of one page session: its working folder (the open workbook
// unzipped: pages, table of contents, version file and "main.xml"), the
// experiment XML written from and read into the data engine, and the move of
// saved sensor measurements onto live ones after an open.
//
// Created and used on the data-engine thread; only mCancelExport is set from
// other threads.
class WorkbookManager : public IOTKConversionHelper, public ZEventHandlerHost
{
public:
    explicit WorkbookManager(const QString& sessionId);
    ~WorkbookManager() override;

    // The folder as the converters see it.
    int GetDesiredFileType() override;
    QString GetWorkbookConfigurationPath() override;
    // Part of the operations this class offers; only the tests call it today.
    QString GetWorkbookHTMLPath() override;
    QString GetWorkbookDataPath() override;
    QString GetWorkbookImagesPath() override;
    QString GetRunFormatString() override;
    QString GetEmptyMeasurementName() override;
    bool ReadExperimentJSON(rapidjson::Document& document) override;
    bool RemoveExperimentJSON() override;
    bool ReadTableOfContents(rapidjson::Document& document) override;
    bool ReadPageJSON(const std::string& name, rapidjson::Document& document) override;
    bool WritePageJSON(const std::string& name, rapidjson::Document& document) override;
    ZData::UnitType::Enum MeridelUnitTypeFromOstraUnitID(int unitId) override;
    ZData::GenericMeasurementType::Enum MeridelMeasTypeFromOstraMeasID(int measurementId) override;

    // The block-coding view model's id, null without one.
    ExperimentUID getSenseAndControlEUID();

    // The working folder and the workbook file. A failed open changes
    // nothing: the file is unpacked beside the working folder, which it
    // replaces only when complete. A save replaces its target only when the
    // whole archive is written, and answers false, the target untouched,
    // when "main.xml" or the cleaned copy cannot be written. A file that
    // could not be unpacked gives reason, when asked for, a sentence for the
    // user saying why, where the zip service knows it.
    bool openWorkbook(const std::string& filePath, const std::string& appVersion, std::string* reason = nullptr);
    // The open's first step: the file unpacked in the working folder's place; false changes nothing.
    bool UnpackWorkbook(const std::string& filePath, std::string* reason = nullptr);
    bool openUnzippedWorkbook(const std::string& filePath, const std::string& appVersion);
    bool saveWorkbook(const std::string& filePath, bool shouldClearAssessmentData, const std::string& appVersion);
    bool clearWorkingFolder();
    bool copyWorkingFolderToSession(const std::string& otherSessionId, bool shouldClearAssessmentData);
    // Empties the users' answers in the page files of a copy; false when a
    // page that held answers could not be written back.
    static bool clearAssessmentData(const std::string& configFolder);
    // False when the journal stays.
    static bool clearJournalData(const std::string& epubFolder);
    void workbookInitialized();
    void workbookClosed();
    // The open workbook for an empty path.
    bool ValidateExperimentForSharedSession(const std::string& path);
    std::string getFirstPageImage(const std::string& filePath);

    // Data export with progress events to the page; the cancel may come
    // from another thread.
    bool exportData(const std::string& filePath);
    void OnExportProgressChanged(ZData::ZExportProgressEventArgs& args);
    bool cancelExportData();
    void exportToGoogleSheets();

    // Pages, table of contents and version file.
    bool buildPage(const rapidjson::Value& params);
    bool buildPageJson(const rapidjson::Value& settings);
    bool addWorkbookPage(int position, const std::string& fileName, const std::string& json, const std::string& html,
                         bool ownsDashboard, bool needsConversion, const std::string& appVersion);
    static void refreshTableOfContents(rapidjson::Document& document, int position, const std::string& fileName,
                                       const std::string& pageJson);
    bool deleteWorkbookPage(int position);
    bool notifyHotSpotsAddedToPage(int pageNumber, int hotSpots, bool ownsDashboard);
    bool getVersionInfoJson(rapidjson::Document& document);
    bool updateVersionInfoJSON(const std::string& appVersion);
    bool writeVersionInfoJSON(rapidjson::Document& document);
    static bool readVersionInfoJSONField(rapidjson::Document& document, const char* name, bool& value);
    static bool updateVersionInfoJSONField(rapidjson::Document& document, const char* name, bool value);
    bool DoSpecifiedDisplaysExist(int count, const char* const* types, bool* found);
    bool DoesSignalGeneratorScopeFFTorBreezelDisplayExist();
    // 1, 0 or -1 as a is later than, equal to or earlier than b.
    static int CompareVersionStrings(const std::string& a, const std::string& b);
    int CompareFileVersions(const std::string& filePath, std::string& currentVersion, std::string& fileVersion);

    // A name taken from a workbook document that may be used as a file name
    // in its folder: not empty, not "." or "..", no "/" and no NUL.
    static bool IsPlainFileName(const std::string& name);

    // Older experiment files converted into "main.xml": the importer is
    // driven section by section and left to the caller; the oldest format's
    // file is read whole first, and one that does not load converts nothing.
    bool ConvertOTKxExperiment(IExperimentFileImport* importer, const std::string& fileName);
    // Part of the operations this class offers; only the tests call it today.
    bool ConvertOTKExperiment(const std::string& path, const std::string& applicationVersion,
                              rapidjson::Document& pages);
    // A working folder of the zipped older format ("experiment.json" and its
    // run files) converted into "main.xml"; false when nothing was written.
    bool ConvertOTK2Experiment(const std::string& fileName, const std::string& applicationVersion);

    // The experiment XML.
    bool UpdateExperimentXML();
    bool WriteExperimentXML(QDomDocument& document);
    bool ReadExperimentXML();
    bool ReloadExperimentXML(bool persistDataFiles);
    // Part of the operations this class offers; only the tests call it today.
    bool ExciseOnboardSensorsFromXML();
    bool CorrectSamplingRateInXML();

    void OnDataSourceAdded(ZData::IRepository& repository, ZData::ZDataSourceEventArgs& args);
    void OnDataSourceDeleted(ZData::IRepository& repository, ZData::ZDataSourceDeletedEventArgs& args);
    void OnMeasurementAdded(Zelka::IZelka& hardware, Zelka::MeasurementAddedEventArgs& args);
    void OnMeasurementAvailable(Zelka::IZelka& hardware, Zelka::MeasurementEventArgs& args);
    void OnMeasurementCentricityTimerElapsed(ZTimer& timer, ZTimerElapsedEventArgs& args);
    void DoMeasurementCentricity();
    void ReplaceMeasurementEUIDInPageJSON(const ExperimentUID& oldId, const ExperimentUID& newId);
    static bool ReplaceMeasurementEUIDInItemJSON(const ExperimentUID& oldId, const ExperimentUID& newId,
                                                 rapidjson::Value& object, rapidjson::Document& document);
    static bool ReplaceMeasurementEUIDInAxisJSON(const ExperimentUID& oldId, const ExperimentUID& newId,
                                                 rapidjson::Value& axis, rapidjson::Document& document);
    // Part of the operations this class offers; only the tests call it today.
    static bool WriteObjectEUIDIntoJSON(const ExperimentUID& id, rapidjson::Value& object,
                                        rapidjson::Document::AllocatorType& allocator);
    static bool WriteStringValueToJSON(const char* name, const std::string& text, rapidjson::Value& object,
                                       rapidjson::Document& document, bool memberIsNew);

    std::string mSessionId;
    std::string mSessionTempPath;
    std::string mWorkbookPath;
    // Ids of the sensor measurements that wait for a live one; looked up at
    // every pass, so a reset or deletion leaves nothing dangling.
    QList<ExperimentUID> mPendingMeasurements;
    std::unique_ptr<ZTimer> mMeasurementCentricityTimer;
    uint32_t mExportStepCount = 1;
    uint32_t mExportStepsDone = 0;
    uint32_t mExportItemCount = 1;
    uint32_t mExportItemsDone = 0;
    std::atomic<bool> mCancelExport{false};

    // Set by the first manager's construction, which alone hands its folder
    // to the repository as the staging folder.
    static bool sStagingFolderSet;

private:
    std::string ConfigFolder() const { return mWorkbookPath + "/EPUB/config/"; }
    std::string HtmlFolder() const { return mWorkbookPath + "/EPUB/html/"; }
    // Reads and parses a JSON file; false when missing or unparsable.
    static bool ReadJSONFile(const std::string& path, rapidjson::Document& document);
    static bool WriteJSONFile(const std::string& path, const rapidjson::Value& value);
    // Calls the function with each page of "toc.json" in order whose file
    // has a plain name, parses and holds an "items" array, until it answers
    // false; false when "toc.json" is missing, unparsable or lists no pages.
    bool ForEachPage(const std::function<bool(const std::string& jsonFile, rapidjson::Document& page)>& function);
    // The session's folders below its temporary folder.
    std::string StagingConfigFolder() const { return mSessionTempPath + "/torvu/workbook/EPUB/config/"; }
    std::string IncomingFolder() const { return mSessionTempPath + "/torvu/incoming"; }
    // Puts the unpacked folder in the working folder's place; false leaves
    // the working folder as it was.
    bool ReplaceWorkingFolder(const std::string& unpacked);
    // An older workbook's conversion step of the open.
    void ConvertOlderWorkbook(const std::string& filePath, const std::string& appVersion);
    void SubscribeMeasurementEvents(bool subscribe);
};
