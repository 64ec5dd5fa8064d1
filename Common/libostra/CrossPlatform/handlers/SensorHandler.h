#pragma once

class JSONDocument;

// The page object "SensorHandler": sensors, channels, calibrations, wireless
// devices and the quick-start labs. Runs on the data-engine thread.
class SensorHandler
{
public:
    static SensorHandler sInstance;

    // "result": the quick-start labs of "quickStart.json" (resources folder)
    // that the connected hardware allows and whose file lies in the
    // experiments' "Quick Start Labs" folder; [] without a readable catalogue.
    // A catalogue number that is no integer, or a lab file name that is no
    // string, rejects the request: "error" instead and false.
    bool GetDeviceQuickStartList(JSONDocument& reply);
};
