#pragma once

#include <QString>
#include <QStringList>

#include <atomic>

// The temperature profile a melt-temperature apparatus follows: text commands run one at a time from the data poll.
// Commands: "0:rate,temperature" ramp, "5:temperature" ramp at rate 1, "1:seconds" wait, "2" pause until resumed,
// "3?n" hold step n, "4" hold step 0; the end of the list is reported once as kind 6.
class MeltTempProfile
{
public:
    // One command as the profile runs it.
    struct Step
    {
        enum Kind { Ramp = 0, Wait = 1, Pause = 2, Hold = 3, HoldOff = 4, RampRateOne = 5, End = 6, Unknown = -1 };
        int mKind = Unknown;
        int mIntValue = 0;
        double mDoubleValue = 0.0;
        // What the device is sent for a ramp.
        int mRampRate = 0;
        int mRampTemperatureTimes100 = 0;
        int mWaitSeconds = 0;
    };

    // Replaces the commands with the non-empty parts of text split at ";" and starts over, not ready.
    void SetCommands(const QString& text);
    // From the first command again, ready to run it.
    void Rewind();
    void Resume() { mReady = true; }
    // Called from the driver's thread; the next step consumes it.
    void SetDeviceEvent(int event) { mDeviceEvent = event; }

    // What one command asks for; Unknown for a text that matches none (or a ramp without its comma).
    static Step Parse(const QString& command);

    // One data poll: consumes the device event and a reached wait, then takes the next command when ready.
    // Returns false when nothing is to be done; otherwise step is the command taken (End once past the last one).
    // nowMs is the millisecond tick count.
    bool Advance(qint64 nowMs, Step& step);

    // Offered with MeltTempProfile's interface; only the tests ask for it.
    int HoldStep() const { return mHoldStep; }

private:
    QStringList mCommands;
    int mNextIndex = 0;
    bool mReady = false;
    std::atomic<int> mDeviceEvent{0};
    int mHoldStep = 0;
    // Low 32 bits of the tick count at which a wait ends; 0 while none runs.
    quint32 mWaitDeadline = 0;
};
