#pragma once

#include "RecordFile/ZCompartment.h"
#include "Codecs/RapidJSONHeaders.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class Compartment;
class ZColor;
class ZDataValueImport;
class ZRect;

// The import of an oldest-format file into the workbook folder: the state of
// one conversion and its steps. "open" publishes the file's experiment as
// "EPUB/config/experiment.json" and one CSV file per run, its pages in the
// zipped format's page form with their images, and its journals and captured
// images; "getFirstPageImage" places the first page's image. One object per
// request, on the request's thread.
class OTKImport
{
public:
    OTKImport();
    ~OTKImport();
    OTKImport(const OTKImport&) = delete;
    OTKImport& operator=(const OTKImport&) = delete;

    // The folder the conversion writes into.
    void SetWorkingFolderPath(const std::string& folder) { mWorkingFolderPath = folder; }
    const std::string& WorkingFolderPath() const { return mWorkingFolderPath; }

    // The sample periods of the oldest format's rate units, in seconds: the
    // direct converter's tables.
    static const double (&samplePeriodTableHertz)[28];
    static const int (&samplePeriodTableSecondsMinutes)[7];

    // Publishes the file's experiment as "EPUB/config/experiment.json" and
    // one CSV file per run below the working folder. False when a file could
    // not be written; mPublishFailedPath then names the first.
    bool publishExperimentJson(OSTRAExperimentCompartment& root);
    void publishKernelExperimentSetupJson(KERNELExperimentSetupCompartment& setup,
                                          std::map<std::pair<int, int>, std::string>& sensorNames,
                                          std::map<std::pair<int, int>, std::pair<int, int>>& sensorUnits);
    void publishKernelTrelisSensorJson(KERNELTrelisSensorCompartment& sensor, rapidjson::Value& entry, int position,
                                       std::map<std::pair<int, int>, std::string>& sensorNames,
                                       std::map<std::pair<int, int>, std::pair<int, int>>& sensorUnits);
    void publishKERNELTrelisTimerCompartment(KERNELTrelisTimerCompartment& timer, rapidjson::Value& entry,
                                             int position);

    void publishKernelExperimentDataJson(KERNELExperimentDataCompartment& data);
    void publishDefaultMeasurements(rapidjson::Value& list);
    void publishKernelMeasurementCompartment(KERNELMeasurementCompartment& measurement, rapidjson::Value& entry);
    void publishKernelGeneralDataCompartment(KERNELGeneralDataCompartment& general, rapidjson::Value& entry);
    void publishZDataUnitPropertiesListCompartment(ZDataUnitPropertiesListCompartment& units, rapidjson::Value& entry);
    void publishZDataUnitPropertiesCompartment(ZDataUnitPropertiesCompartment& unit, rapidjson::Value& unitEntry);
    void publishKernelMeasurementVariablePropertiesCompartment(KERNELMeasurementVariableProperties& properties,
                                                               rapidjson::Value& entry);
    void publishZNumberFormatterCompartment(ZNumberFormatterCompartment& formatter, rapidjson::Value& object);

    void publishKernelCalculationDataCompartment(KERNELCalculationDataCompartment& calculation,
                                                 rapidjson::Value& entry);
    void resolveCalculationMeasurementUnitProperties(rapidjson::Value& list);

    void publishKernelDataMeasurementDataCompartment(KERNELDataMeasurementDataCompartment& data,
                                                     rapidjson::Value& entry);
    void publishKernelDataListGeneralDataCompartment(KERNELDataListGeneralDataCompartment& description,
                                                     rapidjson::Value& unused, int runIndex);
    void publishKernelDataListCompartment(KERNELDataListCompartment& values, rapidjson::Value& runEntry, int unused,
                                          rapidjson::Value& unusedValue);

    // "open": the whole file into the working folder in the zipped format's
    // layout; the result holds "workbookPages" and "workbookJsonPages", or
    // "error", or nothing for a file without workspace.
    void open(const std::string& filePath, const std::string& applicationVersion, rapidjson::Document& result);
    // Places the image of the first page's first image display in
    // "EPUB/images"; the result holds "imagePath", or "error", or nothing.
    void getFirstPageImage(const std::string& filePath, rapidjson::Document& result);

    // The pages into the document; their images into the working folder.
    void extractWorkbookPages(OSTRAWorkspaceCompartment& workspace, rapidjson::Document& document);
    // "EPUB/journal" and "EPUB/capturedImages" of the working folder.
    void extractJournals(OSTRAWorkbookCompartment& workbook);
    void extractCapturedImages(OSTRAWorkbookCompartment& workbook);

    // Each appends one display item of the zipped page form to the page
    // value's "items"; entry is the item's table-of-contents entry.
    // Part of the operations this class offers; only the tests call it today.
    void addDigitsProperty(OSTRADigitsCompartment& digits, KERNELDataBundleCompartment& bundle,
                           rapidjson::Document& document, rapidjson::Value& page);
    // Part of the operations this class offers; only the tests call it today.
    void addMeterProperty(OSTRAMeterCompartment& meter, KERNELDataBundleCompartment& bundle,
                          rapidjson::Document& document, rapidjson::Value& page);
    // Part of the operations this class offers; only the tests call it today.
    void addTableProperty(OSTRATableCompartment& table, KERNELDataBundleCompartment& bundle,
                          rapidjson::Document& document, rapidjson::Value& page);
    // Part of the operations this class offers; only the tests call it today.
    void addTextProperty(OSTRATextDisplayCompartment& text, rapidjson::Document& document, rapidjson::Value& page);
    void addVideoDisplayProperty(OSTRAVideoDisplayCompartment& video, rapidjson::Document& document,
                                 rapidjson::Value& page, const rapidjson::Value& entry);
    // Part of the operations this class offers; only the tests call it today.
    void addBlankVideoDisplayProperty(rapidjson::Document& document, rapidjson::Value& page);
    void addBarProperty(OSTRABarGraphCompartment& bar, KERNELDataBundleCompartment& bundle,
                        rapidjson::Document& document, rapidjson::Value& page);
    // Part of the operations this class offers; only the tests call it today.
    void addGraphProperty(OSTRALineGraphCompartment& graph, KERNELDataBundleCompartment& bundle,
                          rapidjson::Document& document, rapidjson::Value& page, const rapidjson::Value& entry);
    // Part of the operations this class offers; only the tests call it today.
    void addMultiYGraphProperty(OSTRALineGraphMultiYCompartment& graph, KERNELDataBundleCompartment& bundle,
                                rapidjson::Document& document, rapidjson::Value& page, const rapidjson::Value& entry);

    // Annotations, selections and curve fits as the page JSON holds them.
    // Part of the operations this class offers; only the tests call it today.
    void publishDataAnnotationCompartment(OSTRADataAnnotationCompartment& annotation, rapidjson::Value& array,
                                          rapidjson::Document& document);
    // The import's annotation writer; the page builders call the shared annotation code directly.
    void publishAnchorPointCompartment(ZAnchorPointCompartment& anchor, rapidjson::Value& object,
                                       rapidjson::Document& document);
    void publishConnectingLineCompartment(ZConnectingLineCompartment& line, rapidjson::Value& object,
                                          rapidjson::Document& document);
    void publishTextItemCompartment(ZStaticTextElementCompartment& text, rapidjson::Value& object,
                                    rapidjson::Document& document);
    // Part of the operations this class offers; only the tests call it today.
    void publishZRect(const ZRect& rect, rapidjson::Value& object, rapidjson::Document& document);
    void publishZColor(const ZColor& color, rapidjson::Value& object, rapidjson::Document& document);
    void formatDataAnnotation(const rapidjson::Value& annotation, rapidjson::Value& out, double parentX, double parentY,
                              double parentWidth, double parentHeight, rapidjson::Document& document);
    // Also moves the overlay image into "EPUB/overlayImages".
    // The import's annotation writer; the page builders call the shared annotation code directly.
    void publishImageAnnotationsCompartment(OSTRAImageAnnotationsCompartment& annotations, rapidjson::Value& array,
                                            rapidjson::Document& document);
    // Part of the operations this class offers; only the tests call it today.
    void publishZDataSelectionCompartment(ZDataSelectionCompartment& selection, rapidjson::Value& array,
                                          rapidjson::Document& document);
    // The import's value writer; the page builders call the shared annotation code directly.
    void publishZDataValue(const ZDataValueImport& value, rapidjson::Value& object, rapidjson::Document& document);
    // Part of the operations this class offers; only the tests call it today.
    void publishCurveFitCompartment(OSTRACurveFitCompartment& fit, rapidjson::Value& object,
                                    rapidjson::Document& document);

private:
    friend struct OTKImportTestAccess;
    class PageTwin;

    // The folder of "experiment.json" and the run files.
    std::string PublishFolder() const;
    // Writes the text, creating the folder when missing; a failure is noted.
    bool PublishFile(const std::string& name, const std::string& text);
    // The "unitName" of the sensor's datasheet measurement, on the entry's first unit.
    void FillUnitName(rapidjson::Value& entry);
    // Moves the file into the folder (made when missing) under a free name
    // like its own: the target, empty when it could not be moved there.
    std::string PlaceFile(const std::string& file, const std::string& folder, const std::string& name);
    // Writes the value as pretty JSON text; a failure is noted.
    bool WriteJsonFile(const std::string& path, const rapidjson::Value& value);
    // Names and units of the sensors' datasheets on the measurement entries.
    void FixUpSensorMeasurements(const std::map<std::pair<int, int>, std::string>& sensorNames,
                                 const std::map<std::pair<int, int>, std::pair<int, int>>& sensorUnits);
    std::unique_ptr<Compartment> mCompartment;
    std::string mWorkingFolderPath;
    // Publishing state of one "open": the experiment JSON and the tables
    // its writers fill and read.
    rapidjson::Document mExperimentDocument;
    // Sensor or timer compartment id to its position in "sensorList".
    std::map<int, int> mSensorIndexTable;
    int mMeasurementCounter = 0;
    // Compartment id to (name, position).
    std::multimap<int, std::pair<std::string, int>> mMeasurementTable;
    // User-entered measurement text to its position.
    std::map<std::string, int> mUserDataTable;
    std::vector<int> mDefaultUnitList;
    int mCurrentDefaultUnit = -3;
    bool mStringData = false;
    // Run index to run number and to sample interval, per data part.
    std::map<int, long long> mRunNumberTable;
    std::map<int, double> mRunIntervalTable;
    // Run descriptions of the data part's general data, up to the last one read.
    int mRunDescriptionCount = 0;
    // The first file that could not be written; empty when all were.
    std::string mPublishFailedPath;
};
