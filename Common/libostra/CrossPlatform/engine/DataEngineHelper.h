#pragma once

#include "Enumerations/ZDataKinds.h"
#include "Units/ZUnitType.h"
#include "Identifiers/ExperimentUID.h"
#include "request/JSONDocument.h"
#include "Codecs/RapidJSONHeaders.h"

#include <QString>

namespace Zelka {
class ISensor;
}
class ZDataSummary;
namespace ZData {
class IRepository;
class IDataSource;
class IDataMeasurement;
class ISensorMeasurement;
} // namespace ZData

// The JSON profiles of sensors, data sources, units and live samples that the
// request handlers put into their replies, and the display names of data
// sources. Static, on the data-engine thread, no locks. The profile functions
// add members to a caller's object in a fixed order and check nothing.
class DataEngineHelper
{
public:
    using Allocator = rapidjson::Document::AllocatorType;

    static const char* const JSONKey_MeasurementType;
    static const char* const JSONKey_MeasurementDataType;
    static const char* const JSONKey_MeasurementEUID;
    static const char* const JSONKey_MeasurementName;
    static const char* const JSONKey_ShortMeasName;
    static const char* const JSONKey_MeasurementDefaultUnitType;
    static const char* const JSONKey_MeasurementHasRuns;
    static const char* const JSONKey_MeasurementUnitName;
    static const char* const JSONKey_MeasurementUnitType;
    static const char* const JSONKey_MeasurementUnitFormat;
    static const char* const JSONKey_GenericMeasurementType;
    static const char* const JSONKey_IndependentType;
    static const char* const JSONKey_Enabled;
    static const char* const JSONKey_SamplingPeriod;
    static const char* const JSONKey_ValueString;

    static void ConstructSensorProfile(rapidjson::Value& value, Zelka::ISensor* sensor, Allocator& allocator);
    static void ConstructDataSourceProfile(rapidjson::Value& value, ZData::IDataSource* source, bool details,
                                           bool hasRuns, Allocator& allocator);
    static void ConstructUnitProfile(rapidjson::Value& value, ZData::UnitType::Enum unitType,
                                     const QString& fallbackUnitText, Allocator& allocator);
    static void ConstructSampleProfile(rapidjson::Value& value, ZData::ISensorMeasurement* measurement,
                                       ZData::UnitType::Enum unitType, bool withCalibration, bool noAutoScientific,
                                       Allocator& allocator);

    // Every data source of the repository, of any visibility, with its normal runs.
    static void SummarizeDataSources(ZData::IRepository& repository, ZDataSummary& summary);

    static QString GetDataSourceName(ZData::IDataSource* source);
    static QString GetDataSourceShortName(ZData::IDataSource* source);
    static QString AdjustDataSourceNameForRTL(const QString& name);
    static QString AdjustSensorMeasurementName(ZData::ISensorMeasurement* measurement, const QString& name,
                                               bool isShortName);

    static QString GetOldOstranaSensorName(Zelka::ISensor* sensor, const QString& fallback, bool qualified);
    static QString GetOldOstranaUnitName(ZData::UnitType::Enum unitType, const QString& fallback);
    static QString GetOldOstranaSensorMeasurementName(ZData::IDataMeasurement* measurement, const QString& fallback);

    // Null when the repository did not make a user-entered measurement.
    static ZData::IDataMeasurement* CreateUEDMeasurement(const QString& name, const QString& unitText,
                                                         bool copyPriorDataSet, bool keepDataSetsOfDeletedRuns,
                                                         const ExperimentUID& id);
    // The new run's number; 0 for an unknown id or a source that is no user-entered measurement.
    static unsigned int CreateNextUEDRun(ExperimentUID id);
    static void GetMeasurementSamplePeriod(ExperimentUID id, JSONDocument& reply);
    // The run-name text (key 20202) with its first "%d" as a QString
    // argument; a second "%d" in a translation stays as written.
    static QString GetRunNumberFormat();
};
