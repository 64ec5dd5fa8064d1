#pragma once

#include "Converters/IExperimentFileImport.h"
#include "Converters/OTKExperimentConvertBase.h"
#include "ImportModel/Interface.h"
#include "ImportModel/RunParameters.h"
#include "RecordFile/ZCompartment.h"

#include <QList>
#include <QMap>
#include <QString>

// Converts an oldest-format record file straight into the import model.
class OTKExperimentConvert : public OTKExperimentConvertBase, public IExperimentFileImport
{
public:
    struct tagSensorCompartmentInfo
    {
        int mCompartmentId = 0;
        int mSensorId = 0;
        double mSamplePeriod = 0.1;
        bool mZeroOnStart = false;
        int mAdapterMode = 0;
        QString mName = QStringLiteral("Unknown");
    };

    struct tagMeasurementCompartmentInfo
    {
        int mDataSourceType = 1000;
        bool mUserDefined = false;
        bool mTextData = false;
        bool mNewSetGetsPriorData = false;
        bool mDataPartRecord1 = false;
        bool mProtectFromRunDeletion = false;
        // -1 where the file gives none.
        int mScope = -1;
        int mSensorIndex = -1;
        int mMeasurementNumber = -1;
        int mStandardMeasurementId = 0;
        int mGenericMeasurementType = 0;
        int mUnitType = -1;
        int mUserUnitMarker = 0;
        QString mVariableName;
        QString mName;
        QString mCustomUnitText;
    };

    struct OstranaTimerInfo
    {
        int mTimerSensorId = 0;
        QList<int> mProbeSensorIds;
    };

    OTKExperimentConvert(IOTKConversionHelper* helper, const QString& applicationVersion, rapidjson::Document& pages);
    ~OTKExperimentConvert() override;

    // False only when the file cannot be loaded.
    bool PrepareForConversion(const QString& path);
    bool InitializeCompartment(const QString& path);
    // Why the last load failed: the compartment error, 1 for a file that
    // could not be opened or read whole; 0 after a load that worked.
    int GetLoadError() const { return mLoadError; }

    void ImportHeader(QDomElement& header) override;
    // Part of the operations this class offers; only the tests call it today.
    void ImportNameFactory(QDomElement& nameFactory) override;
    void ImportHardware(QDomElement& hardware) override;
    void ImportDataRepository(QDomElement& dataRepository) override;
    void ImportDataCalculations(QDomElement& calculationManager) override;
    void ImportExperimentControl(QDomElement& experimentControl) override;
    // The workbook's pages go into the page document; the element stays empty.
    void ImportWorkspace(QDomElement& workbook) override;

    void ReadTrelisSensorCompartment(KERNELTrelisSensorCompartment& compartment, int runningIndex);
    void ReadTrelisTimerCompartment(KERNELTrelisTimerCompartment& compartment, int runningIndex);
    void InitializeSensorCompartmentInfo(tagSensorCompartmentInfo& info);
    void ImportSensorMeasurements(ImportHelper::Interface::Sensor& sensor);
    void CreateInterfaceForTimerSensor(ImportHelper::Interface::Sensor& sensor, OstranaTimerInfo& info);

    void ReadKernelMeasurementCompartment(KERNELMeasurementCompartment& compartment);
    void ReadKernelGeneralDataCompartment(KERNELGeneralDataCompartment& compartment);
    void ReadKernelMeasurementVariablePropertiesCompartment(KERNELMeasurementVariableProperties& compartment);
    void ReadZDataUnitPropertiesListCompartment(ZDataUnitPropertiesListCompartment& compartment, rapidjson::Value& unused);
    void ReadZDataUnitPropertiesCompartment(ZDataUnitPropertiesCompartment& compartment, rapidjson::Value& unused);
    void ReadKernelCalculationDataCompartment(KERNELCalculationDataCompartment& compartment);
    // The new document keeps nothing of these compartments: the readers do nothing and nothing calls them.
    void ReadZNumberFormatterCompartment() {}
    void ReadImageAnnotationsCompartment() {}
    void ReadZDataSelectionCompartment() {}
    void InitializeMeasurementCompartmentInfo(tagMeasurementCompartmentInfo& info);

    void ReadKernelDataMeasurementDataCompartment(KERNELDataMeasurementDataCompartment& compartment);
    void ReadKernelDataListGeneralDataCompartment(KERNELDataListGeneralDataCompartment& compartment, int runIndex);
    void ConvertKernelDataListCompartment(KERNELDataListCompartment& dataList, ImportHelper::RunParameters::RunInfo run);
    static unsigned int _ReadIntFromBuffer(const unsigned char* buffer);

    QString mTimeName;
    QString mIndexName;

    static QMap<int, OstranaTimerInfo> sTimerInfoMap;
    static QMap<int, QList<int>> sParamInfoMap;
    static const int samplePeriodTableSecondsMinutes[7];
    static const double samplePeriodTableHertz[28];

    // Pages in the current form: "workbookPages" and "workbookJsonPages".
    void ExtractWorkbookPages(OSTRAWorkspaceCompartment& workspace, rapidjson::Document& document);
    // The measurement-table entry of a data property: the first of that scope
    // and variable name; else 0 for scope 7, 1 for scope 8, -1 otherwise.
    int GetMeasurementIndexFromScopeAndName(int scope, const QString& variableName) const;
    // The common measurement fields of a measurement-table entry; nothing for
    // a number that names no entry.
    void AddNewDisplayItemFields(rapidjson::Value& item, int entryNumber, rapidjson::Document& document);
    // Each appends one display item to the page value's "items".
    void AddDigitsProperty(OSTRADigitsCompartment& digits, KERNELDataBundleCompartment& bundle,
                           rapidjson::Document& document, rapidjson::Value& page);
    void AddMeterProperty(OSTRAMeterCompartment& meter, KERNELDataBundleCompartment& bundle,
                          rapidjson::Document& document, rapidjson::Value& page);
    void AddTableProperty(OSTRATableCompartment& table, KERNELDataBundleCompartment& bundle,
                          rapidjson::Document& document, rapidjson::Value& page);
    void AddTextProperty(OSTRATextDisplayCompartment& text, rapidjson::Document& document, rapidjson::Value& page);
    void AddVideoDisplayProperty(OSTRAVideoDisplayCompartment& video, rapidjson::Document& document,
                                 rapidjson::Value& page, const rapidjson::Value& entry);
    void AddBlankVideoDisplayProperty(rapidjson::Document& document, rapidjson::Value& page);
    // The current form has no bar-graph item: nothing is appended.
    // The converter's page builders; the page walk calls the shared display-item code directly, and a bar graph converts to nothing.
    void AddBarProperty(OSTRABarGraphCompartment&, KERNELDataBundleCompartment&, rapidjson::Document&,
                        rapidjson::Value&)
    {
    }
    // Offered with the converter's page builders; nothing here asks for them yet.
    void AddGraphProperty(OSTRALineGraphCompartment& graph, KERNELDataBundleCompartment& bundle,
                          rapidjson::Document& document, rapidjson::Value& page, const rapidjson::Value& entry);
    void AddMultiYGraphProperty(OSTRALineGraphMultiYCompartment& graph, KERNELDataBundleCompartment& bundle,
                                rapidjson::Document& document, rapidjson::Value& page, const rapidjson::Value& entry);

    // Read by the tests and the page extraction.
    Compartment* GetRootCompartment() const { return mRootCompartment; }
    const QMap<int, tagMeasurementCompartmentInfo>& GetMeasurementTable() const { return mMeasurementTable; }
    const QMap<int, ExperimentUID>& GetIdentifierMap() const { return mIdentifierMap; }
    const QMap<int, tagSensorCompartmentInfo>& GetSensorCompartmentInfos() const { return mSensorInfos; }
    const QMap<int, int>& GetCompartmentIdMap() const { return mCompartmentIdMap; }
    const QList<ImportHelper::Interface::Sensor>& GetSensorList() const { return mSensorList; }
    const ImportHelper::RunParameters& GetRunTable() const { return mRunTable; }
    const QList<ImportHelper::DataMeasurement*>& GetMeasurementList() const { return mMeasurementList; }

private:
    class PageTwin;

    Compartment* mRootCompartment = nullptr;
    int mLoadError = 0;
    int mCurrentMeasurementIndex = 0;
    QMap<int, tagMeasurementCompartmentInfo> mMeasurementTable;
    QMap<int, ExperimentUID> mIdentifierMap;
    QList<ImportHelper::DataMeasurement*> mMeasurementList;
    QList<ImportHelper::DataMeasurement::DataSet*> mPendingDataSets;
    QMap<int, tagSensorCompartmentInfo> mSensorInfos;
    QMap<int, int> mCompartmentIdMap;
    QList<ImportHelper::Interface::Sensor> mSensorList;
    QMap<int, int> mRunNumberTable;
    QMap<int, double> mRunIntervalTable;
    // Run descriptions the current data part's general data read.
    int mRunDescriptionCount = 0;
    rapidjson::Document& mPages;
    ImportHelper::Interface mMainInterface;
    ImportHelper::RunParameters mRunTable;
    QList<ImportHelper::Interface> mExtraInterfaces;
};
