#pragma once

#include "Zelka/ZelkaCollections.h"

struct VLSSensor;

// The rules of a sensor property set on the sensor's configuration screen.
class SensorProperties
{
public:
    // The first constant of that measurement id (any for a negative id; 102
    // only for the TDS sensor) takes the value; without one, a linear scale takes
    // it as rotation distance, or an analog sensor with gains as its gain.
    static bool ProcessSensorPropertyValue(VLSSensor* sensor, Zelka::MeasurementInfoCollection& constants, int measId,
                                           double value, bool hasCustomValue, double customValue);
    // The value truncated toward zero, when it is finite and the result fits an int.
    static bool TruncatedToInt(double value, int& out);
};
