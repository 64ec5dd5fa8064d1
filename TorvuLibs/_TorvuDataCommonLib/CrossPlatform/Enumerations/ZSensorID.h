#pragma once

#include <QtGlobal>

namespace ZData {

// Datasheet ids of the sensors the code treats on their own. The catalogue numbers
// every sensor; these numbers are written into experiment files: never renumber.
struct SensorID
{
    enum Enum : qint32 {
        // Sensors whose zero-on-start is kept when read from files older than the
        // version attribute (with RotarySensor).
        OldZeroOnStartA = 131,
        OldZeroOnStartB = 206,
        OldZeroOnStartC = 208,
        // The two counting sensors: their calibration waits, their position is
        // sparse and their counts are no periodic data.
        CountingSensor = 207,
        CountingTimer = 21013,
        AnalogAdapter = 221,
        // The wired-port sensors with two gain channels.
        TwoGainSensorA = 235,
        TwoGainSensorB = 243,
        // The oxygen probes whose cap coefficients and constants sit in a block in the sensor.
        BlockOxygenProbeA = 236,
        BlockOxygenProbeB = 267,
        // One of the two GPS sensors.
        GPSSensor = 237,
        // Stores its instrument calibrations in the sensor.
        CalibrationBlockSensor = 263,
        // A four-input digital adapter.
        PhotogateAdapter = 266,
        // A two-input digital adapter; the older files' id of every photogate timer.
        TimerSensor = 1128,
        TwoInputDigitalAdapter = 1129,
        // The wired sensors of the kinds of the timers 23012 (takes a distance
        // ratio) and 23013 (rotary).
        DistanceSensor = 1130,
        RotarySensor = 1131,
        // The computer's built-in sound sensor.
        SoundSensor = 2014,
        // A GPS sensor taken only when neither of the other two is there.
        FallbackGPSSensor = 2017,
        // The wireless sensors, by id.
        WirelessFirst = 2018,
        WirelessLast = 2999,
        // The sensor with ion-selective electrode measurements.
        ISESensor = 2021,
        CartAccelerationSensor = 2027,
        // Keeps its TDS constant (constant 102) in the device.
        TDSSensor = 2033,
        CO2Probe = 2035,
        // The weather device's position sensor, the other GPS sensor.
        WeatherPositionSensor = 2038,
        // The sensors whose calibration the page offers; the turbidity sensor also prompts for it.
        Colorimeter = 2041,
        TurbiditySensor = 2042,
        // Takes the magnetic declination of the weather device's position.
        MagneticFieldSensor = 2045,
        // The wireless sensors of the kinds of RotarySensor (keeps its rotation
        // distance as a constant) and DistanceSensor.
        WirelessRotarySensor = 2047,
        WirelessDistanceSensor = 2048,
        // The oxygen probe whose cap coefficients come as text; keeps its salinity in the device.
        TextOxygenProbe = 2049,
        // A rotary sensor whose position is sparse, like the counting sensors'.
        SparseRotarySensor = 2050,
        // A four-input digital adapter.
        PholexPhotogate = 2055,
        // Its measurement 3 offers a calibration of its own kind.
        SpecialCalibrationSensor = 2057,
        // Its range constants are offered as plain choices.
        NoRangeConstantSensor = 2059,
        // Offers the configuration dialog as the sensors with settings do.
        AlwaysConfigurableSensor = 2075,
        // The Geiger-Muller counter.
        GMCounter = 2079,
        // The control-node sensor (with the Actuna ones) whose sample period goes with theirs.
        LinkedRateSensor = 2082,
        // The one sensor that prefers not to log remote data; beside a Geiger-Muller
        // counter it takes the complementary sample interval.
        NoRemoteLogSensor = 2086,
        // The built-in motor sensors of the Actuna device, alternates of each other.
        ActunaStepper = 2501,
        ActunaGearedStepper = 2502,
        // Actuna sensors whose sample periods go with the motors' (2503 is none).
        ActunaLinkedRateA = 2504,
        ActunaLinkedRateB = 2505,
        ActunaPowerOutput = 2506,
        ActunaGrowLight = 2508,
        // Sensor entries of imported files that only hold a place in the list.
        PlaceholderA = 5151,
        PlaceholderB = 5208,
        // The analog sensors with gain ranges; their second measurement is the default.
        AnalogGainFirst = 20000,
        AnalogGainLast = 20299,
        // A user-defined custom measurement sensor.
        CustomMeasurementSensor = 20165,
        OutputVoltage = 20300,
        // The other output-voltage sensors (20301 is none).
        OutputVoltage2 = 20302,
        OutputVoltage3 = 20303,
        OutputVoltage4 = 20304,
        OutputCurrent = 20305,
        // Datasheets of these ids keep their reals as floats, all others in fixed point.
        FloatParamsFirst = 20000,
        FloatParamsLast = 20999,
        FloatParams2First = 30000,
        FloatParams2Last = 30999,
        // The sensor of the custom timers built from digital inputs.
        CustomTimer = 21000,
        // A family of sensors that report under the id Photogate; the loner of
        // the family is matched only by its own id in the unconnected list.
        PhotogateFamilyFirst = 21001,
        PhotogateFamilyLoner = 21006,
        PhotogateFamilyLast = 21010,
        PhotogateFamily2First = 21030,
        PhotogateFamily2Last = 21035,
        // The probe ids a digital channel reports for a photogate; all but the
        // first mark an interface as having photogates.
        PhotogateProbe = 21022,
        PhotogateProbeB = 22016,
        PhotogateProbeC = 22020,
        // The digital sensors the timer choice counts, photogate probes too.
        Photogate = 22128,
        PhotogateB = 22133,
        // This application's own ids of the timers 23012 and 23013.
        ApplicationTimer12 = 21130,
        ApplicationTimer13 = 21131,
        // The photogate timers of the catalogue: 23000 and a timer number up to 999.
        TimerBase = 23000,
        TimerLast = 23999,
        // The timers that take a UK timing configuration.
        UKTimerFirst = 23050,
        UKTimerLast = 23053,
        // Sensors whose second measurement is the default, as the analog ones with gains.
        SecondDefaultFirst = 30000,
        SecondDefaultLast = 30099,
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

    static bool IsCountingSensor(int id) { return id == CountingSensor || id == CountingTimer; }
    static bool HasTwoGainChannels(int id) { return id == TwoGainSensorA || id == TwoGainSensorB; }
    static bool IsBlockOxygenProbe(int id) { return id == BlockOxygenProbeA || id == BlockOxygenProbeB; }
    static bool IsGPSSensor(int id) { return id == GPSSensor || id == WeatherPositionSensor; }
    static bool IsWirelessSensor(int id) { return id >= WirelessFirst && id <= WirelessLast; }
    static bool IsCalibratable(int id) { return id == Colorimeter || id == TurbiditySensor; }
    // The sensors with a rotation distance, and those with a distance ratio.
    static bool IsRotarySensor(int id)
    {
        return id == RotarySensor || id == WirelessRotarySensor || id == ApplicationTimer13 || id == Timer(13);
    }
    static bool IsDistanceSensor(int id)
    {
        return id == DistanceSensor || id == WirelessDistanceSensor || id == ApplicationTimer12 || id == Timer(12);
    }
    static bool IsActunaMotor(int id) { return id == ActunaStepper || id == ActunaGearedStepper; }
    // The control-node sensors whose sample periods go together.
    static bool SharesActunaSampleRate(int id)
    {
        return IsActunaMotor(id) || id == ActunaLinkedRateA || id == ActunaLinkedRateB || id == LinkedRateSensor;
    }
    static bool IsAnalogWithGain(int id) { return id >= AnalogGainFirst && id <= AnalogGainLast; }
    static bool DefaultsToSecondMeasurement(int id)
    {
        return IsAnalogWithGain(id) || (id >= SecondDefaultFirst && id <= SecondDefaultLast);
    }
    static bool UsesFloatParams(int id)
    {
        return (id >= FloatParamsFirst && id <= FloatParamsLast) || (id >= FloatParams2First && id <= FloatParams2Last);
    }
    static bool InPhotogateFamily(int id)
    {
        return (id >= PhotogateFamilyFirst && id <= PhotogateFamilyLast)
               || (id >= PhotogateFamily2First && id <= PhotogateFamily2Last);
    }
    static bool IsOutputVoltage(int id)
    {
        return id == OutputVoltage || id == OutputVoltage2 || id == OutputVoltage3 || id == OutputVoltage4;
    }
};

} // namespace ZData
