#pragma once

#include "Converters/IExperimentFileImport.h"
#include "Converters/OTKExperimentConvertBase.h"
#include "ImportModel/DataSet.h"
#include "ImportModel/DataSource.h"
#include "ImportModel/Interface.h"
#include "ImportModel/RunParameters.h"

#include "Codecs/RapidJSONHeaders.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <limits>
#include <string>
#include <vector>

class ZNumberFormatter;

// Converts a workbook folder of the zipped format: its "experiment.json" and
// the run files beside it, which it deletes once read. It reaches the folder
// only through the conversion helper, and the run files directly.
class OTK2ExperimentConvert : public OTKExperimentConvertBase, public IExperimentFileImport
{
public:
    using DataSet = ImportHelper::DataMeasurement::DataSet;
    using RangeAndAccuracy = ImportHelper::DataSource::RangeAndAccuracy;

    // A measurement name that replaces the document's.
    struct TimerName
    {
        int mSensorIndex = -1;
        int mMeasurementId = -1;
        QString mName;
    };

    struct CalculationInfo
    {
        bool mIdentified = false;
        bool mDependsOnData = false;
        std::vector<int> mDependencies;
    };

    // The anchor shared by the named annotations of one item.
    struct tagAnchorDataPoint
    {
        bool mValid = false;
        int mYAxisIndex = 0;
        int mRunNumber = 0;
        int mPointIndex = 0;
        double mX = 0.0;
        double mY = 0.0;
    };

    // An annotation's selection rectangle.
    struct tagAnchorDataPointRange
    {
        bool mValid = false;
        double mStartX = 0.0;
        double mStartY = 0.0;
        double mEndX = 0.0;
        double mEndY = 0.0;
    };

    // What ConvertToolAnnotation gives for an annotation without "runIndex".
    static constexpr int kNoRunNumber = std::numeric_limits<int>::min();

    OTK2ExperimentConvert(IOTKConversionHelper* helper, const QString& applicationVersion);
    ~OTK2ExperimentConvert() override;
    OTK2ExperimentConvert(const OTK2ExperimentConvert&) = delete;
    OTK2ExperimentConvert& operator=(const OTK2ExperimentConvert&) = delete;

    // False when the document cannot be read or its root is null.
    bool ReadExperimentJSON();
    void RegisterErrorDetected(int code, const QString& info);

    // Throws when the document could not be read or is no object: the
    // workbook manager then ends the conversion without writing anything.
    void ImportHeader(QDomElement& header) override;
    // Part of the operations this class offers; only the tests call it today.
    void ImportNameFactory(QDomElement& nameFactory) override;
    void ImportHardware(QDomElement& hardware) override;
    void ImportDataRepository(QDomElement& dataRepository) override;
    void ImportDataCalculations(QDomElement& calculationManager) override;
    void ImportExperimentControl(QDomElement& experimentControl) override;
    // Brings every page of the table of contents to the current form, numbers
    // the workbook pages and writes "ViewModels" and, with a signal
    // generator, "SigGenState".
    void ImportWorkspace(QDomElement& workbook) override;

    int NumberOfWorkbookPagesFromTableOfContents();

    // Pages. A "jsonFile" that is no plain file name is counted but never read.
    int EnumeratePageFileNames(std::vector<std::string>& jsonFileNames, std::vector<std::string>& htmlFileNames);
    bool AdjustPageDisplayItemConfigurations(const std::string& jsonFileName);
    bool AdjustPageDisplayItemListConfigurations(rapidjson::Value& list, bool addAxisID, bool addMeasurementType,
                                                 rapidjson::Document& document);
    bool AdjustPageDisplayItemConfiguration(rapidjson::Value& item, rapidjson::Document& document);
    void ConvertDisplayItemMeasUnitConfiguration(rapidjson::Value& item, const ExperimentUID& euid,
                                                 const QString& name, int unitType, const QString& unitName,
                                                 rapidjson::Document& document);
    bool AdjustPageDisplayItemIndex(rapidjson::Value& item, const char* name, const char* newName, int delta,
                                    rapidjson::Document& document);
    bool AdjustPageDisplayItemIndex(rapidjson::Value& item, const char* name, int delta,
                                    rapidjson::Document& document);
    bool ConvertDisplayItemRunIndexConfiguration(rapidjson::Value& item, rapidjson::Document& document);
    bool ConvertDigitsMeterActiveRunIndexConfiguration(rapidjson::Value& item, rapidjson::Document& document);
    bool ConvertVisibleRuns(rapidjson::Value& element, rapidjson::Document& document);
    static bool IsPlainPageFileName(const std::string& name);

    // Graph annotations, anchored at a point of the converted runs.
    bool ConvertNamedAnnotations(rapidjson::Value& item, rapidjson::Value& yAxisList,
                                 rapidjson::Document& document);
    bool ConvertNamedAnnotation(const char* memberName, rapidjson::Value& item, const rapidjson::Value& yAxisList,
                                rapidjson::Document& document, tagAnchorDataPoint& cache);
    bool ConvertNamedAnnotation(rapidjson::Value& annotation, const rapidjson::Value& yAxisList,
                                rapidjson::Document& document, tagAnchorDataPoint& cache);
    bool ConvertSlopeAnnotation(rapidjson::Value& annotation, const rapidjson::Value& yAxisList,
                                rapidjson::Document& document);
    bool ConvertToolAnnotation(rapidjson::Value& annotation, int& yAxisIndex, int& runNumber,
                               rapidjson::Document& document);
    bool ReadAnchorDataPointRange(const rapidjson::Value& annotation, tagAnchorDataPointRange& range);
    bool AssignAnchorDataPointAsSelRangeMidpoint(const rapidjson::Value& yAxisList, int yAxisIndex, int runNumber,
                                                 const tagAnchorDataPointRange& range, tagAnchorDataPoint& cache);
    bool AssignAnchorDataPointAsDataSetMidpoint(const rapidjson::Value& yAxisList, int yAxisIndex, int runNumber,
                                                tagAnchorDataPoint& cache);
    const DataSet* GetAxisDataSet(const rapidjson::Value& axis, int runNumber) const;
    // The slope at the point; 0 where there is none or it is not finite.
    double CalculateSlope(const DataSet* dataSet, int dataIndex, double& x, double& y) const;

    // Measurements and data sources of one "measurementList" entry.
    using OTKExperimentConvertBase::CreateDataSource;
    using OTKExperimentConvertBase::CreateMeasurement;
    ImportHelper::DataMeasurement* CreateMeasurement(const rapidjson::Value& entry, const ExperimentUID& id,
                                                     ZData::DataSourceType::Enum type, bool text, bool& found);
    ImportHelper::DataSource* CreateDataSource(const rapidjson::Value& entry, const ExperimentUID& id,
                                               ZData::DataSourceType::Enum type, bool& found);
    bool GetBaseUnitNumberFormatter(const rapidjson::Value& entry, ZNumberFormatter& formatter,
                                    RangeAndAccuracy& range);
    bool GetCustomUnitFromUnitList(const rapidjson::Value& entry, QString& unitText, ZNumberFormatter& formatter,
                                   RangeAndAccuracy& range);
    bool GetUnitNumberFormatter(const rapidjson::Value& unit, ZNumberFormatter& formatter, RangeAndAccuracy& range);

    // Runs and their files.
    bool ConvertSensorMeasurementRunList(int sensorId, const rapidjson::Value& entry,
                                         ImportHelper::DataMeasurement* measurement);
    bool ConvertUEDMeasurementRunList(const rapidjson::Value& entry, ImportHelper::DataMeasurement* measurement,
                                      bool text);
    // 0 when none is found. path is left empty when the entry names no usable file.
    int GetRunNumberAndFileName(const rapidjson::Value& run, QString& path);
    bool ConvertPeriodicallySampledCSVFileToRun(const QString& path, double interval,
                                                ImportHelper::DataMeasurement* measurement, DataSet* set);
    bool ConvertManuallySampledCSVFileToRun(const QString& path, ImportHelper::DataMeasurement* measurement,
                                            DataSet* set);
    bool ConvertTextUserEnteredDataCSVFileToDataSet(const QString& path, DataSet* set);
    bool ConvertNumericUserEnteredDataCSVFileToDataSet(const QString& path, DataSet* set);

    // Calculations.
    bool ConvertCalculationsSources(int pending, const rapidjson::Value& list, QMap<int, bool>& handled);
    bool IdentifyCalculationDependencies(const rapidjson::Value& entry, std::vector<int>& dependencies);
    bool IdentifyCalculationType(int index, QMap<int, bool>& handled);
    bool ConvertCalculationInformation(const rapidjson::Value& entry, int index);
    bool ReadQualifiedCalculationVariable(const rapidjson::Value& variable, QString& find, QString& replacement);
    bool RemoveCalculationMeasurementRunList(const rapidjson::Value& entry);

    // Read by the tests.
    double GetSamplingInterval() const { return mSamplingInterval; }
    const QList<ImportHelper::Interface::Sensor>& GetSensorList() const { return mSensorList; }
    const QList<ImportHelper::DataMeasurement*>& GetMeasurementList() const { return mMeasurementList; }
    const std::vector<ImportHelper::DataSource*>& GetConstantSources() const { return mConstantSources; }
    const QList<TimerName>& GetTimerNames() const { return mTimerNames; }
    const QMap<int, ExperimentUID>& GetIdentifierMap() const { return mIdentifierMap; }
    const ImportHelper::Interface& GetInterface() const { return mInterface; }
    // Read by the tests; the core never asks.
    const ImportHelper::RunParameters& GetRunParameters() const { return mRunParameters; }
    bool HasSignalGenerator() const { return mSignalGeneratorPresent; }

private:
    // The run file of an entry's "dataFilePath": empty when it names none.
    QString RunFilePath(const std::string& dataFilePath);
    ImportHelper::RunParameters::RunInfo RunFor(int runNumber, int samplingMode, double period, bool numbering);
    static bool IsRunFile(const QString& path);
    static void RemoveRunFile(const QString& path);
    // The document's usable root, or null.
    const rapidjson::Value* Root() const;

    rapidjson::Document mDocument;
    bool mDocumentRead = false;
    double mSamplingInterval = 1.0;
    QStringList mUsedNames;
    QList<ImportHelper::Interface::Sensor> mSensorList;
    QList<ImportHelper::DataMeasurement*> mMeasurementList;
    std::vector<ImportHelper::DataSource*> mConstantSources;
    QList<TimerName> mTimerNames;
    QMap<int, ExperimentUID> mIdentifierMap;
    QMap<int, CalculationInfo> mCalculationMap;
    ImportHelper::Interface mInterface;
    ImportHelper::RunParameters mRunParameters;
    bool mSignalGeneratorPresent = false;
    bool mEnableOnRecord = false;
    bool mRecordVoltage = false;
    bool mRecordCurrent = false;
    double mMaximumFrequency = 50000.0;
};
