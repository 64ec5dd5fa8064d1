/*
 * Turns the document's sampling and auto-stop keys into an ExperimentControl, built from the run
 * parameters and page count, and writes it out.
 */
#include "Converters/OTK2ExperimentConvert.h"

#include "ImportModel/ExperimentControl.h"
#include "JSON/JSONHelper.h"
#include "JSON/JSONHelper.h"

namespace {

constexpr int kStopAfterTime = 2;
constexpr int kSeconds = 256;

} // namespace

void OTK2ExperimentConvert::ImportExperimentControl(QDomElement& experimentControl)
{
    const int pages = NumberOfWorkbookPagesFromTableOfContents();
    ImportHelper::ExperimentControl control(mRunParameters, pages, true);

    // Keys the document lacks (the oldest-format handler writes them only
    // with sampling options) take continuous sampling at one second, no stop.
    static const rapidjson::Value kEmpty(rapidjson::kObjectType);
    // Both choices are lvalues, so the reference binds without copying the document.
    const rapidjson::Value& root = Root() ? *Root() : kEmpty;
    const bool manual = JSONHelper::ReadBool(root, "isSamplingManual", false);
    const int condition = JSONHelper::ReadInt(root, "autoStopCondition", 0);
    const int stopUnit = JSONHelper::ReadInt(root, "autoStopUnitId", kSeconds);
    const double interval = JSONHelper::ReadNumber(root, "samplingTimeInterval", 1.0);
    const double stopValue = JSONHelper::ReadNumber(root, "autoStopUnitValue", 0.0);

    control.mRecordingMode = manual ? 2 : 1;
    // The interval is passed as seconds; no unit for it is read from the document.
    control.SetCommonSamplingRate(true, interval, ZData::UnitType::Enum(kSeconds));
    // Other conditions, including the 0 read for a missing key, set no time stop. The limit goes
    // through ConvertTimeCondition because the document names its own unit for it.
    if (condition == kStopAfterTime) {
        ZData::UnitType::Enum unit;
        control.SetStopConditionOnTime(ConvertTimeCondition(stopValue, stopUnit, unit));
    }
    control.WriteToDOM(experimentControl);
}
