#pragma once

#include <string>

namespace Zelka {
class ISensor;
}

// The shim's record of one sensor the hardware layer announced.
struct VLSSensor
{
    Zelka::ISensor* mSensor = nullptr;
    // Display name, UTF-8.
    std::string mName;
    // The sensor id in the application's numbering, and its timer number (0 for no timer).
    int mSensorId = -1;
    int mTimerType = 0;
    // No datasheet selection is pending for it.
    bool mDismissed = false;
    // -1 for no adapter; 0 for an adapter just announced; 1 to 3 as it is configured.
    int mAdapterState = -1;
    // The record of the sensor created from this adapter.
    VLSSensor* mLinkedSensor = nullptr;
};
