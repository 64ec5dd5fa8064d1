#pragma once

#include "Converters/IOTKConversionHelper.h"
#include "Enumerations/ZDataKinds.h"
#include "Enumerations/ZGenericMeasurementType.h"
#include "Identifiers/ExperimentUID.h"
#include "ImportModel/DataSet.h"
#include "ImportModel/DataSource.h"
#include "ImportModel/RunParameters.h"
#include "Units/ZUnitType.h"

#include <QDomElement>
#include <QString>
#include "Codecs/RapidJSONHeaders.h"

class ZCalcParser;
class ZCalcScopeContainer;

// What both older-format converters share: the Header texts, a calculator
// parser with its calculation container, and the import-model factories.
class OTKExperimentConvertBase
{
public:
    OTKExperimentConvertBase(IOTKConversionHelper* helper, const QString& applicationVersion);
    virtual ~OTKExperimentConvertBase();
    OTKExperimentConvertBase(const OTKExperimentConvertBase&) = delete;
    OTKExperimentConvertBase& operator=(const OTKExperimentConvertBase&) = delete;

    virtual QString GetFileVersion() const;
    virtual QString GetApplicationVersion() const;
    // The caller owns what the three factories return.
    virtual ImportHelper::DataSource* CreateDataSource(ZData::DataSourceType::Enum type, const QString& name,
                                                       ZData::GenericMeasurementType::Enum genericType,
                                                       ZData::UnitType::Enum unit, const ExperimentUID& id);
    virtual ImportHelper::DataMeasurement* CreateMeasurement(ZData::DataSourceType::Enum type, const QString& name,
                                                             ZData::GenericMeasurementType::Enum genericType,
                                                             ZData::UnitType::Enum unit, bool textData,
                                                             const ExperimentUID& id);
    virtual ImportHelper::DataMeasurement::DataSet* CreateDataSet(ImportHelper::DataMeasurement::DataSet::DataKind kind,
                                                                  bool periodic, double interval,
                                                                  ImportHelper::RunParameters::RunInfo& run);
    // Seconds for a time in the older formats' unit numbering; resultUnit gets this system's unit.
    virtual double ConvertTimeCondition(double value, int unit, ZData::UnitType::Enum& resultUnit);
    virtual bool AddDisplayItemConfiguration(rapidjson::Value& item, const ExperimentUID& id,
                                             const QString& measurementName, int unitType, const QString& unitName,
                                             rapidjson::Document& document);
    // resultId is left alone when the text is not saved.
    virtual bool ConvertExpressionString(const QString& text, int angleMode, int alignmentMode,
                                         const ExperimentUID& id, ExperimentUID& resultId);
    virtual void WriteHeaderElement(QDomElement& header);
    virtual void WriteCalculationContainer(QDomElement& parent);

    // Read by the tests; the core never asks.
    ZCalcScopeContainer* GetCalculationContainer() const { return mContainer; }

protected:
    IOTKConversionHelper* mConversionHelper = nullptr;
    QString mApplicationVersion;
    QString mFileVersion;
    QString mLanguage;
    ZCalcParser* mParser = nullptr;
    ZCalcScopeContainer* mContainer = nullptr;
};
