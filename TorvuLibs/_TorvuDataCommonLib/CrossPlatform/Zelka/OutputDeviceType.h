#pragma once

#include <QtGlobal>

namespace Zelka {

// The id of an output datasheet in the catalogue. 5 is the expansion-port
// output, 7 the fan accessory's output, 12 the cart motor accessory's output.
struct OutputDeviceType
{
    enum Enum : qint32 {
        ExpansionPort = 5,
        BreezelFan = 7,
        RotavoMotor = 12,
    };

    // The outputs built into their interface, connected from the start.
    static bool IsDedicatedOutput(Enum type)
    {
        switch (int(type)) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 6:
        case 9:
        case 13:
        case 14:
            return true;
        default:
            return false;
        }
    }
};

// Waveforms; the output datasheets name them.
struct OutputWaveType
{
    enum Enum : qint32 {
        None = 0,
        Sine = 1,
        Square = 2,
        Triangle = 3,
        RampUp = 4,
        RampDown = 5,
        PosSquare = 6,
        PosRampUp = 7,
        PosRampDown = 8,
        DC = 9,
        External = 10,
        ModSine = 11,
        ModTriangle = 12,
        ModRampUp = 13,
        ModRampDown = 14,
    };
    static constexpr int kCount = 15;
    // Datasheet names by value; entry 0 is empty.
    static const char* const names[kCount];
};

// The parameters of an output; each has a datasheet element of this name.
struct OutputParameter
{
    enum Enum : qint32 {
        Waveform = 0,
        Frequency = 1,
        DCVoltage = 2,
        Amplitude = 3,
        Percent = 4,
        Offset = 5,
        VoltageLimit = 6,
        CurrentLimit = 7,
        SweepType = 8,
        SweepInitFreq = 9,
        SweepFinalFreq = 10,
        SweepDuration = 11,
        SweepStepFreq = 12,
        Phase = 13,
        DutyCycle = 14,
    };
    static constexpr int kCount = 15;
    static const char* const names[kCount];
};

// A status value asked of the interface: 0 a present reading, 1 over-current (0 or 1).
struct OutputStatus
{
    enum Enum : qint32 { PresentReading = 0, OverCurrent = 1 };
};

// Off, on, or switched with sampling.
struct OutputEnabledType
{
    enum Enum : qint32 { Off = 0, On = 1, Automatic = 2 };
};

// Three increasing current limits (0.55 A, 1.1 A, 1.5 A on the interfaces).
struct OutputCurrentLimitType
{
    enum Enum : qint32 { Low = 0, Medium = 1, High = 2 };
};

// Passed to the device as is.
struct OutputSweepType
{
    enum Enum : qint32 {};
};

} // namespace Zelka
