/*
 * Supplies converters with the paths and answers they need without touching the disk. Every path
 * is built from mFolder, which a test sets before the converter asks. Reads report failure and
 * writes report success, so a converter sees a workbook with no stored JSON.
 */
#pragma once

#include "Converters/IOTKConversionHelper.h"

#include <QString>

namespace OstranaTest {

// A workbook folder for the converters: fixed paths, identity unit and
// measurement-type maps, and a count of experiment-JSON removals.
class FakeConversionHelper : public IOTKConversionHelper
{
public:
    int GetDesiredFileType() override { return 7; }
    // mFolder should not end in a slash, as each path adds its own: "/tmp/w" gives
    // "/tmp/w/EPUB/config". This path has no slash at its end, unlike the other three.
    QString GetWorkbookConfigurationPath() override { return mFolder + QStringLiteral("/EPUB/config"); }
    QString GetWorkbookHTMLPath() override { return mFolder + QStringLiteral("/EPUB/html/"); }
    QString GetWorkbookDataPath() override { return mFolder + QStringLiteral("/EPUB/data/"); }
    QString GetWorkbookImagesPath() override { return mFolder + QStringLiteral("/EPUB/images/"); }
    QString GetRunFormatString() override { return QStringLiteral("Run %1"); }
    QString GetEmptyMeasurementName() override { return QStringLiteral("Empty"); }
    bool ReadExperimentJSON(rapidjson::Document&) override { return false; }
    // Nothing is deleted; the call is counted and reported as done.
    bool RemoveExperimentJSON() override
    {
        ++mRemovals;
        return true;
    }
    bool ReadTableOfContents(rapidjson::Document&) override { return false; }
    bool ReadPageJSON(const std::string&, rapidjson::Document&) override { return false; }
    bool WritePageJSON(const std::string&, rapidjson::Document&) override { return true; }
    // The number is cast unchanged, without a range check, so 5 becomes the enumerator with value
    // 5.
    ZData::UnitType::Enum MeridelUnitTypeFromOstraUnitID(int unitId) override
    {
        return ZData::UnitType::Enum(unitId);
    }
    ZData::GenericMeasurementType::Enum MeridelMeasTypeFromOstraMeasID(int measurementId) override
    {
        return ZData::GenericMeasurementType::Enum(measurementId);
    }

    QString mFolder;
    int mRemovals = 0;
};

} // namespace OstranaTest
