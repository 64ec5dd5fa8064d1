#pragma once

#include "Zelka/ZelkaCollections.h"

struct VLSSensor;

// The rules of a sensor property set on the sensor's configuration screen.
class SensorProperties
{
public:
    // The first constant of that measurement id (any for a negative id; 102
    // only for sensor 2033) takes the value; without one, a linear scale takes
    // it as rotation distance, or a sensor 20000 to 20299 as analog gain.
    static bool ProcessSensorPropertyValue(VLSSensor* sensor, Zelka::MeasurementInfoCollection& constants, int measId,
                                           double value, bool hasCustomValue, double customValue);
    // The value truncated toward zero, when it is finite and the result fits an int.
    static bool TruncatedToInt(double value, int& out);
};
