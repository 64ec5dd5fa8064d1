/*
 * Steps through a list of expected events and computes a result when the last one is met. SetTests
 * fills the list from text, ResolveChannels then binds the entries to sensor channels, and
 * TestEvent is fed the events in time order; the result and event time are meant to be read once
 * it returns true. mIndex marks the test awaited next, and an edge that does not fit it is passed
 * over without starting the sequence again. Restart clears the progress but keeps the tests and
 * settings, while Init drops both.
 */
#include "DigitalEvents/DigitalEventDetector.h"

#include "Channels/TorvuInterfaceChannel.h"
#include "DigitalEvents/DigitalEventRecord.h"
#include "Sensors/TorvuMeasurement.h"
#include "Sensors/TorvuSensor.h"

#include <QDebug>

#include <algorithm>

void DigitalEventDetector::Init()
{
    // mMeasurement is left alone, so SetTests can be called on a detector that is already tied to
    // its measurement.
    mTests.clear();
    mIndex = 0;
    mChained = false;
    mWildcard = false;
    mStartTime = 0.0;
    mEndTime = 0.0;
    mInterval = 0.0;
    mWildcardSlotsUsed = 0;
    mStopCount = 0;
    mRestartCount = 0;
    mCompleted = 0;
    mValueKind = 0;
    mTimeKind = 0;
    mSignMode = 0;
    mParity = 0;
}

bool DigitalEventDetector::SetTests(const QString& tests)
{
    Init();
    const QString text = tests.toUpper();
    // The text is read in pairs of a letter and one argument character: "B0U1" gives a type 1 test
    // on position 0, then a type 2 test on position 1.
    for (int i = 0; i < text.size(); i += 2) {
        const ushort code = text.at(i).unicode();
        const char letter = code > 255 ? '\0' : char(code);
        // This is the argument of a last letter with nothing after it. As a channel number it is
        // negative and so means any channel, and for K or Q it is nonzero and so switches the
        // setting on.
        int argument = -48;
        if (i + 1 < text.size()) {
            const ushort next = text.at(i + 1).unicode();
            // A star gives -1, any channel; other characters give their distance from '0', so '7'
            // gives 7.
            argument = next == '*' ? -1 : (next > 255 ? 0 : int(next)) - '0';
        }
        switch (letter) {
        case 'B': AddTest(1, argument); break;
        case 'U': AddTest(2, argument); break;
        case 'C': AddTest(3, argument); break;
        case 'Z': AddTest(-1, argument); break;
        case 'A': mRestartCount = argument; break;
        case 'S': mStopCount = argument; break;
        case 'Y': mValueKind = argument; break;
        case 'T': mTimeKind = argument; break;
        case 'G': mSignMode = argument; break;
        case 'I': mParity = argument; break;
        case 'K': mChained = argument != 0; break;
        case 'Q': mWildcard = argument != 0; break;
        case 'N': break;
        default: qDebug("SetTests: Unrecognized test '%c'", letter); break;
        }
    }
    return true;
}

void DigitalEventDetector::AddTest(int type, int channelNumber)
{
    Test test;
    test.mType = type;
    test.mChannelNumber = channelNumber;
    mTests.append(test);
}

void DigitalEventDetector::AddTest(int type, TorvuInterfaceChannel* channel)
{
    Test test;
    test.mType = type;
    test.mChannelNumber = channel ? channel->GetChannelID() : 0;
    test.mChannel = channel;
    mTests.append(test);
}

bool DigitalEventDetector::GetTest(int i, int& type, Zelka::IInterfaceChannel*& channel) const
{
    if (i < 0 || i >= mTests.size())
        return false;
    type = mTests[i].mType;
    channel = mTests[i].mChannel;
    return true;
}

// Offered with DigitalEventDetector's interface; only the tests ask for it.
bool DigitalEventDetector::RemoveTest(int i)
{
    if (i < 0 || i >= mTests.size())
        return false;
    mTests.remove(i);
    return true;
}

bool DigitalEventDetector::ResolveChannels(bool reassign)
{
    TorvuSensor* sensor = mMeasurement ? mMeasurement->mSensor : nullptr;
    for (Test& test : mTests) {
        // Wildcard tests start unbound and disabled; TestOnce binds them to channels as events
        // arrive.
        if (mWildcard) {
            test.mChannel = nullptr;
            test.mEnabled = false;
            continue;
        }
        // With reassign false, a test that already has a channel keeps it, which protects tests
        // made directly from a channel.
        if (!sensor || (test.mChannel && !reassign))
            continue;
        if (test.mChannelNumber < 0)
            test.mChannel = nullptr;
        else if (test.mChannelNumber < sensor->mChannels.size())
            test.mChannel = sensor->mChannels[test.mChannelNumber];
    }
    return true;
}

void DigitalEventDetector::UpdateInterfaceChannel(int channelNumber, Zelka::IInterfaceChannel* channel)
{
    auto* torvuChannel = dynamic_cast<TorvuInterfaceChannel*>(channel);
    if (!torvuChannel)
        return;
    for (Test& test : mTests) {
        // The number is replaced along with the pointer, so a later move has to name the new
        // channel's id to find this test.
        if (test.mChannelNumber == channelNumber) {
            test.mChannel = torvuChannel;
            test.mChannelNumber = torvuChannel->GetChannelID();
        }
    }
}

void DigitalEventDetector::Restart()
{
    mIndex = 0;
    mCompleted = 0;
    mWildcardSlotsUsed = 0;
    mStartTime = 0.0;
    mEndTime = 0.0;
    mInterval = 0.0;
    // Wildcard bindings belong to one round, so new channels can take the slots after a restart.
    if (mWildcard) {
        for (Test& test : mTests) {
            test.mChannel = nullptr;
            test.mEnabled = false;
        }
    }
}

double DigitalEventDetector::GetEventTime() const
{
    switch (mTimeKind) {
    case 1: return mStartTime;
    case 2: return (mStartTime + mEndTime) / 2.0;
    default: return mEndTime;
    }
}

bool DigitalEventDetector::TestEvent(DigitalEventRecord& event)
{
    const Outcome outcome = TestOnce(event);
    if (outcome != Outcome::Completed)
        return outcome == Outcome::ValueReported;
    // The event that ends one sequence may begin the next.
    if (mChained)
        TestOnce(event);
    // The lowest bit decides: mParity 1 with mCompleted 2 gives 3, which is odd and reported,
    // while mCompleted 1 gives 0 and is held back. mParity 2 picks the odd counts instead.
    return mParity == 0 || ((mParity ^ mCompleted) & 1) != 0;
}

DigitalEventDetector::Outcome DigitalEventDetector::TestOnce(DigitalEventRecord& event)
{
    // The stop limit is checked before the restart limit, so when the two are equal the detector
    // stops.
    if (mStopCount != 0 && mCompleted >= mStopCount)
        return Outcome::Refused;
    if (mTests.isEmpty() || (mChained && mTests.size() == 1))
        return Outcome::Refused;
    // RemoveTest can shorten the list while a sequence is under way, which would leave the index
    // past its end.
    if (mIndex < 0 || mIndex >= mTests.size())
        mIndex = 0;
    const int taken = mIndex;

    // A type 3 event brings its own value and does not advance the sequence. Its time and value
    // are stored even when it is not reported.
    if (event.mType == 3) {
        mEndTime = event.mTime;
        mResultValue = event.mValue;
        const bool reported = mTests[taken].mType == 3 && mTests[taken].mChannel == event.mChannel;
        return reported ? Outcome::ValueReported : Outcome::Refused;
    }
    if (event.mType != 1 && event.mType != 2)
        return Outcome::Refused;

    // Restarting before the match lets this same edge open the new round.
    if (mRestartCount != 0 && mCompleted >= mRestartCount)
        Restart();

    if (mWildcard && event.mType == 1 && event.mChannel) {
        // A channel takes one slot per round. The first new channel goes to the tests numbered 0
        // and the next to those numbered 1; this happens before the match, so the binding event
        // can itself satisfy a test.
        const bool held = std::any_of(mTests.begin(), mTests.end(),
                                      [&event](const Test& test) { return test.mChannel == event.mChannel; });
        if (!held) {
            for (Test& test : mTests) {
                if (test.mChannelNumber == mWildcardSlotsUsed) {
                    test.mChannel = event.mChannel;
                    test.mEnabled = true;
                }
            }
            ++mWildcardSlotsUsed;
        }
    }

    const Test& test = mTests[taken];
    const bool typeMatches = test.mType == -1 || test.mType == event.mType;
    if (!typeMatches || !test.mEnabled || (test.mChannel && test.mChannel != event.mChannel))
        return Outcome::Refused;

    // With a single test this edge is also the last one, so the interval comes out as 0.
    if (mIndex == 0)
        mStartTime = event.mTime;
    ++mIndex;
    if (mIndex < mTests.size())
        return Outcome::Refused;

    mIndex = 0;
    mEndTime = event.mTime;
    mInterval = mEndTime - mStartTime;
    ++mCompleted;

    // The sign shows the direction between the first and last channel. With ids 2 and then 1, mode
    // 1 turns 0.5 into -0.5; mode 2 negates the opposite order. A test without a channel counts as
    // id 0.
    if (mTests.size() >= 2 && mSignMode != 0) {
        const int a = mTests.first().mChannel ? mTests.first().mChannel->GetChannelID() : 0;
        const int b = mTests.last().mChannel ? mTests.last().mChannel->GetChannelID() : 0;
        if ((b < a && mSignMode == 1) || (a < b && mSignMode == 2))
            mInterval = -mInterval;
    }

    // The count in case 3 already includes this sequence. The result is stored even if TestEvent
    // then holds it back by parity.
    switch (mValueKind) {
    case 0: mResultValue = mInterval; break;
    case 1: mResultValue = mEndTime; break;
    case 2: mResultValue = mStartTime; break;
    case 3: mResultValue = mCompleted; break;
    case 4: mResultValue = event.mType == 1 ? 1.0 : 0.0; break;
    case 5: mResultValue = (mStartTime + mEndTime) / 2.0; break;
    default: mResultValue = 0.0; break;
    }
    return Outcome::Completed;
}
