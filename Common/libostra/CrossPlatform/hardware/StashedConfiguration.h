#pragma once

#include <QList>
#include <QVector>

// One sensor stashed before a workbook opens, with the place it sat on.
struct StashedSensor
{
    int mSensorID = 0;
    // The sensor sat on a digital input (a timer or another digital sensor).
    bool mOnDigitalChannel = false;
    // The sensor sat on an adapter.
    bool mOnAdapter = false;
    // The sensor was the single input on channel 3 of a laser-switch interface.
    bool mOnChannel3 = false;
    // The channel number of its first input.
    int mChannelIndex = 0;
    // Its number of inputs (1 for analog sensors).
    int mChannelCount = 0;
    // Digital sensors: the values of its constants, in order.
    QVector<double> mConstants;
    int mGain = 0;
    int mSecondGain = 0;
    // 22 or 2 for analog sensors; 1 or the input's interface type for digital ones.
    int mInterfaceType = 0;
};

// The stashed sensors of one interface; restores match on the type, the
// interface itself is gone after a reset.
struct StashedInterface
{
    StashedInterface() = default;
    StashedInterface(const StashedInterface&) = delete;
    StashedInterface& operator=(const StashedInterface&) = delete;
    ~StashedInterface() { qDeleteAll(mSensors); }

    int mInterfaceType = 0;
    // Owned, in stash order.
    QList<StashedSensor*> mSensors;
};
