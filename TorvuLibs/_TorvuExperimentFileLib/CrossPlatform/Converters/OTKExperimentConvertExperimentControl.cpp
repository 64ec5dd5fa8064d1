/*
 * Reads the sampling options, found three levels below the root, and writes the experiment control
 * element with a sampling period, a recording mode and possibly a timed stop. Records that are
 * missing fall back to defaults one by one. If a compartment on the way does not open, the control
 * is still written, with the settings it was constructed with.
 */
#include "Converters/OTKExperimentConvert.h"

#include "ImportModel/ExperimentControl.h"
#include "RecordFile/ZDataValueImport.h"

#include <cmath>

namespace {

// Rate indexes outside their table, a missing index and unknown rate units.
constexpr double kFallbackPeriod = 1.0;

} // namespace

void OTKExperimentConvert::ImportExperimentControl(QDomElement& experimentControl)
{
    ImportHelper::ExperimentControl control(mRunTable, 1, false);

    OSTRAExperimentCompartment root(mRootCompartment);
    root.SetCompartmentOwnership(false);
    OSTRAWorkspaceCompartment workspace(nullptr);
    OSTRAWorkbookCompartment workbook(nullptr);
    OSTRASamplingOptionsCompartment options(nullptr);
    if (root.GetChild(4, workspace, 1) == 0 && workspace.GetChild(1, workbook, 1) == 0
        && workbook.GetChild(2, options, 1) == 0) {
        Compartment* c = options.GetCompartment();
        int rateUnit = 1;
        if (c->GetRecord(2, &rateUnit) != 0)
            rateUnit = 1;
        unsigned int rateIndex = 0;
        const bool hasIndex = c->GetRecord(1, &rateIndex) == 0;
        int mode = 2;
        if (c->GetRecord(0, &mode) != 0)
            mode = 2;
        ZDataValueImport stop;
        double stopTime = 0.0;
        if (c->GetRecord(4, stop) == 0)
            stopTime = stop.mValue;
        int stopUnit = 256;
        if (c->GetRecord(5, &stopUnit) != 0)
            stopUnit = 256;
        int condition = 0;
        if (c->GetRecord(3, &condition) != 0)
            condition = 0;

        double period = kFallbackPeriod;
        // The limits 28 and 7 guard the table lookups. Unit 3 reuses the table of unit 2, times
        // 60. Unit 4 is computed: index 2 gives (2 + 1) * 3600 = 10800 seconds, with the index
        // made a double first so that adding one cannot wrap.
        if (rateUnit == 1 && hasIndex && rateIndex < 28)
            period = samplePeriodTableHertz[rateIndex];
        else if (rateUnit == 2 && hasIndex && rateIndex < 7)
            period = samplePeriodTableSecondsMinutes[rateIndex];
        else if (rateUnit == 3 && hasIndex && rateIndex < 7)
            period = samplePeriodTableSecondsMinutes[rateIndex] * 60.0;
        else if (rateUnit == 4 && hasIndex)
            period = (double(rateIndex) + 1.0) * 3600.0;
        control.SetCommonSamplingRate(true, period, ZData::UnitType::Seconds);
        // Mode 1 is recorded as 2; other modes, including a missing one, as 1.
        control.mRecordingMode = mode == 1 ? 2 : 1;
        if (condition == 2) {
            ZData::UnitType::Enum unit;
            // The fraction is dropped before conversion, so 2.7 with unit 257 stops after 120
            // seconds, not 162. The unit returned is not needed, as the stop condition takes the
            // seconds.
            const double seconds = ConvertTimeCondition(std::trunc(stopTime), stopUnit, unit);
            control.SetStopConditionOnTime(seconds);
        }
    }
    control.WriteToDOM(experimentControl);
}
