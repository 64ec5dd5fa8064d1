/*
 * Abstract access to a workbook folder for the converters: its paths, its JSON documents, and the
 * translation of numeric unit and measurement ids into ZData enums. It holds no state.
 */
#pragma once

#include "Enumerations/ZGenericMeasurementType.h"
#include "Units/ZUnitType.h"

#include "Codecs/RapidJSONHeaders.h"

#include <QString>
#include <string>

// The workbook folder as the converters see it; the workbook manager implements it.
class IOTKConversionHelper
{
public:
    virtual int GetDesiredFileType() = 0;
    virtual QString GetWorkbookConfigurationPath() = 0;
    virtual QString GetWorkbookHTMLPath() = 0;
    virtual QString GetWorkbookDataPath() = 0;
    virtual QString GetWorkbookImagesPath() = 0;
    virtual QString GetRunFormatString() = 0;
    virtual QString GetEmptyMeasurementName() = 0;
    // The document belongs to the caller and must outlive any reference to values inside it, since
    // rapidjson values live in their document's allocator.
    virtual bool ReadExperimentJSON(rapidjson::Document& document) = 0;
    virtual bool RemoveExperimentJSON() = 0;
    virtual bool ReadTableOfContents(rapidjson::Document& document) = 0;
    virtual bool ReadPageJSON(const std::string& name, rapidjson::Document& document) = 0;
    virtual bool WritePageJSON(const std::string& name, rapidjson::Document& document) = 0;
    virtual ZData::UnitType::Enum MeridelUnitTypeFromOstraUnitID(int unitId) = 0;
    virtual ZData::GenericMeasurementType::Enum MeridelMeasTypeFromOstraMeasID(int measurementId) = 0;
    // Virtual, so an implementation can be deleted through this interface.
    virtual ~IOTKConversionHelper() = default;
};
