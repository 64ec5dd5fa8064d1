#pragma once

#include <QtGlobal>

namespace ZData {

// Datasheet ids of the sensors the code treats on their own. The catalogue numbers
// every sensor; these numbers are written into experiment files: never renumber.
struct SensorID
{
    enum Enum : qint32 {
        AnalogAdapter = 221,
        // A four-input digital adapter.
        PhotogateAdapter = 266,
        // A two-input digital adapter; the older files' id of every photogate timer.
        TimerSensor = 1128,
        TwoInputDigitalAdapter = 1129,
        // The sensor with ion-selective electrode measurements.
        ISESensor = 2021,
        // A four-input digital adapter.
        PholexPhotogate = 2055,
        OutputVoltage = 20300,
        OutputCurrent = 20305,
        // The sensor of the custom timers built from digital inputs.
        CustomTimer = 21000,
        // This application's own ids of the timers 23012 and 23013.
        ApplicationTimer12 = 21130,
        ApplicationTimer13 = 21131,
        // The photogate timers of the catalogue: 23000 and a timer number up to 999.
        TimerBase = 23000,
        TimerLast = 23999,
        // The timers that take a UK timing configuration.
        UKTimerFirst = 23050,
        UKTimerLast = 23053,
        // The one sensor the hardware manager keeps apart.
        FixedID = 33002,
    };

    // The datasheet id of the photogate timer with the number.
    static constexpr int Timer(int number) { return TimerBase + number; }

    static bool IsFourInputDigitalAdapter(int id) { return id == PhotogateAdapter || id == PholexPhotogate; }
    static bool IsTwoInputDigitalAdapter(int id) { return id == TimerSensor || id == TwoInputDigitalAdapter; }
    static bool IsDigitalAdapter(int id) { return IsFourInputDigitalAdapter(id) || IsTwoInputDigitalAdapter(id); }
    // The adapters the page can turn into the sensor plugged into them, and the digital ones among them.
    static bool IsConfigurableAdapter(int id) { return id == AnalogAdapter || IsConfigurableDigitalAdapter(id); }
    static bool IsConfigurableDigitalAdapter(int id)
    {
        return IsFourInputDigitalAdapter(id) || id == TwoInputDigitalAdapter;
    }
    static bool IsUKTimer(int id) { return id >= UKTimerFirst && id <= UKTimerLast; }
};

} // namespace ZData
