#pragma once

#include <QString>
#include <QVector>

class DigitalEventRecord;
class TorvuInterfaceChannel;
class TorvuMeasurement;

namespace Zelka {
class IInterfaceChannel;
}

// Matches a sequence of digital events (its tests) and, when a sequence is
// complete, reports an interval, a time, a count or a state.
class DigitalEventDetector
{
public:
    struct Test
    {
        // An event type: 1, 2, 3, or -1 for either edge.
        int mType = 0;
        // A position in the measurement's sensor's channel list (test strings), -1 for any
        // channel, or the channel's ID (tests made from a channel).
        int mChannelNumber = -1;
        // Null for any channel; not owned.
        TorvuInterfaceChannel* mChannel = nullptr;
        bool mEnabled = true;
    };

    DigitalEventDetector() { Init(); }

    // No tests, every setting back to its default.
    void Init();
    // Init, then the letters of the test string; always true.
    bool SetTests(const QString& tests);
    void AddTest(int type, int channelNumber);
    void AddTest(int type, TorvuInterfaceChannel* channel);
    bool GetTest(int i, int& type, Zelka::IInterfaceChannel*& channel) const;
    bool RemoveTest(int i);
    int GetTestCount() const { return mTests.size(); }
    const QVector<Test>& Tests() const { return mTests; }

    // Ties the tests to the channels of the measurement's sensor; always true.
    bool ResolveChannels(bool reassign);
    void UpdateInterfaceChannel(int channelNumber, Zelka::IInterfaceChannel* channel);

    // True when the event completes a sequence that is to be reported.
    bool TestEvent(DigitalEventRecord& event);
    double GetEventTime() const;
    double GetResultValue() const { return mResultValue; }
    void Restart();

    TorvuMeasurement* mMeasurement = nullptr;
    QVector<Test> mTests;
    int mIndex = 0;
    double mStartTime = 0.0;
    double mEndTime = 0.0;
    double mInterval = 0.0;
    bool mChained = false;
    bool mWildcard = false;
    int mSignMode = 0;
    int mWildcardSlotsUsed = 0;
    int mStopCount = 0;
    int mRestartCount = 0;
    int mCompleted = 0;
    int mValueKind = 0;
    int mTimeKind = 0;
    int mParity = 0;
    double mResultValue = 0.0;

private:
    enum class Outcome { Refused, ValueReported, Completed };
    // Steps one event through the sequence, without the chaining and parity of TestEvent.
    Outcome TestOnce(DigitalEventRecord& event);
};
