/*
 * Checks how a detector turns a test string such as "B0B1" into a sequence of expected events, and
 * what time and value it reports when the sequence completes. DetectorRig links three channels, a
 * sensor, a measurement and a detector by hand, with no hardware manager. Build parses the string
 * and binds its tests to channels, then Run sends events and collects the reports as text. The
 * table covers the string syntax, while the separate tests cover restarting, channel binding and
 * editing of the test list.
 */
#include "Channels/TorvuInterfaceChannel.h"
#include "DigitalEvents/DigitalEventDetector.h"
#include "DigitalEvents/DigitalEventRecord.h"
#include "LogCapture.h"
#include "Sensors/TorvuMeasurement.h"
#include "Sensors/TorvuSensor.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <vector>

namespace {

// One event of a scripted sequence: the channel is a position in the sensor's channel list.
struct Event
{
    int type;
    // A negative position sends an event without a channel.
    int channel;
    double time;
    // Matters for type 3 events, which carry a value; the edge cases leave it at 0.
    int value = 0;
};

struct DetectorCase
{
    // Becomes part of the test's name, so it must be unique and hold just letters, digits and
    // underscores.
    const char* name;
    const char* tests;
    std::vector<Event> events;
    // "time:value" of every event that reported.
    QStringList reports;
};

// A sensor whose three channels have the IDs 1, 2 and 3, so channel positions and IDs differ.
class DetectorRig
{
public:
    DetectorRig()
    {
        // IDs run one ahead of positions, so code that mixes the two picks a wrong channel:
        // position 1 has ID 2.
        for (int i = 0; i < 3; ++i) {
            mChannels[i].mChannelID = i + 1;
            mChannels[i].mChannelType = Zelka::ChannelType::JXDigital;
            mSensor.mChannels.append(&mChannels[i]);
        }
        // The detector finds its channels through its measurement's sensor, so both links must be
        // set before Build.
        mMeasurement.mSensor = &mSensor;
        mDetector.mMeasurement = &mMeasurement;
    }

    void Build(const char* tests)
    {
        // The string is parsed first, because resolving works on the tests that parsing creates.
        mDetector.SetTests(QString::fromLatin1(tests));
        mDetector.ResolveChannels(true);
    }

    bool Send(const Event& e)
    {
        DigitalEventRecord record;
        record.mType = uint8_t(e.type);
        record.mChannel = e.channel >= 0 ? &mChannels[e.channel] : nullptr;
        record.mTime = e.time;
        record.mValue = e.value;
        return mDetector.TestEvent(record);
    }

    QStringList Run(const std::vector<Event>& events)
    {
        // The detector is not restarted here, so progress and counts carry over from one Run to
        // the next. Time and value are read right after the event that reported, before a later
        // one can change them. Numbers are printed without trailing zeros: 2.0 becomes "2".
        QStringList reports;
        for (const Event& e : events) {
            if (Send(e))
                reports << QStringLiteral("%1:%2").arg(mDetector.GetEventTime()).arg(mDetector.GetResultValue());
        }
        return reports;
    }

    // Members are destroyed in reverse order, so the channels outlive the sensor, measurement and
    // detector that point at them.
    TorvuInterfaceChannel mChannels[3];
    TorvuSensor mSensor;
    TorvuMeasurement mMeasurement;
    DigitalEventDetector mDetector;
};

class DigitalEventDetectorCases : public ::testing::TestWithParam<DetectorCase>
{
};

TEST_P(DigitalEventDetectorCases, ReportsTheCompletedSequences)
{
    DetectorRig rig;
    rig.Build(GetParam().tests);
    EXPECT_EQ(rig.Run(GetParam().events), GetParam().reports);
}

// In "WrongChannelDoesNotAdvance" the second edge on channel 0 at 1.2 does not move the start, so
// the value is 1.5 - 1.0 = 0.5. With K1 the end of one interval starts the next: edges at 1, 2 and
// 4 give 1 and 2. With I1 the intervals 1, 2, 3 and 4 report the second and fourth, with I2 the
// odd ones. With Q1 the first edge binds its test to position 2 despite the "0" in the string, and
// a second edge there does not complete the sequence. A1 sets the count back, so Y3 gives 1 twice.
const DetectorCase kCases[] = {
    {"IntervalBetweenTwoChannels", "B0B1", {{1, 0, 1.0}, {2, 1, 1.1}, {1, 1, 1.25}}, {"1.25:0.25"}},
    {"LowerCaseLetters", "b0b1", {{1, 0, 1.0}, {1, 1, 1.25}}, {"1.25:0.25"}},
    {"WrongChannelDoesNotAdvance", "B0B1", {{1, 0, 1.0}, {1, 2, 1.1}, {1, 0, 1.2}, {1, 1, 1.5}}, {"1.5:0.5"}},
    {"EitherEdge", "Z0Z0", {{2, 0, 1.0}, {1, 0, 3.0}}, {"3:2"}},
    {"AnyChannel", "B*U*", {{1, 2, 1.0}, {2, 0, 1.5}}, {"1.5:0.5"}},
    {"ChainedReportsEveryInterval", "B0B0K1", {{1, 0, 1.0}, {1, 0, 2.0}, {1, 0, 4.0}}, {"2:1", "4:2"}},
    {"ChainedWithOneTestNeverReports", "B0K1", {{1, 0, 1.0}, {1, 0, 2.0}}, {}},
    {"StopAfterOne", "B0B1S1", {{1, 0, 1.0}, {1, 1, 2.0}, {1, 0, 3.0}, {1, 1, 5.0}}, {"2:1"}},
    {"ParityOneReportsEvenCompletions",
     "B0B0I1",
     {{1, 0, 1.0}, {1, 0, 2.0}, {1, 0, 3.0}, {1, 0, 5.0}, {1, 0, 6.0}, {1, 0, 9.0}, {1, 0, 10.0}, {1, 0, 14.0}},
     {"5:2", "14:4"}},
    {"ParityTwoReportsOddCompletions",
     "B0B0I2",
     {{1, 0, 1.0}, {1, 0, 2.0}, {1, 0, 3.0}, {1, 0, 5.0}, {1, 0, 6.0}, {1, 0, 9.0}},
     {"2:1", "9:3"}},
    {"CountValue", "B0B1Y3", {{1, 0, 1.0}, {1, 1, 2.0}, {1, 0, 3.0}, {1, 1, 4.0}, {1, 0, 5.0}, {1, 1, 6.0}},
     {"2:1", "4:2", "6:3"}},
    {"StateValue", "Z0Z1Y4", {{1, 0, 1.0}, {1, 1, 2.0}, {1, 0, 3.0}, {2, 1, 4.0}}, {"2:1", "4:0"}},
    {"EndTimeValue", "B0B1Y1", {{1, 0, 1.0}, {1, 1, 2.5}}, {"2.5:2.5"}},
    {"StartTimeValue", "B0B1Y2", {{1, 0, 1.0}, {1, 1, 2.5}}, {"2.5:1"}},
    {"MiddleValue", "B0B1Y5", {{1, 0, 1.0}, {1, 1, 2.0}}, {"2:1.5"}},
    {"UnknownValueKind", "B0B1Y7", {{1, 0, 1.0}, {1, 1, 2.0}}, {"2:0"}},
    {"MiddleTime", "B0B1T2", {{1, 0, 1.0}, {1, 1, 2.0}}, {"1.5:1"}},
    {"StartTime", "B0B1T1", {{1, 0, 1.0}, {1, 1, 2.0}}, {"1:1"}},
    // Channel position 1 has ID 2 and position 0 has ID 1: the last channel's ID is the smaller.
    {"SignModeOneNegates", "B1B0G1", {{1, 1, 1.0}, {1, 0, 1.5}}, {"1.5:-0.5"}},
    {"SignModeTwoKeeps", "B1B0G2", {{1, 1, 1.0}, {1, 0, 1.5}}, {"1.5:0.5"}},
    {"SignModeTwoNegatesRisingIDs", "B0B1G2", {{1, 0, 1.0}, {1, 1, 1.5}}, {"1.5:-0.5"}},
    {"ValueReportOnItsChannel", "C0", {{3, 1, 1.0, 5}, {3, 0, 2.0, 7}}, {"2:7"}},
    {"ValueReportDoesNotMoveTheIndex", "B0B1", {{1, 0, 1.0}, {3, 0, 1.1, 5}, {1, 1, 1.25}}, {"1.25:0.25"}},
    {"UnknownEventType", "B0B1", {{1, 0, 1.0}, {4, 1, 1.1}, {1, 1, 1.5}}, {"1.5:0.5"}},
    {"WildcardTakesTheFirstChannels", "B0B1Q1", {{1, 2, 1.0}, {1, 2, 1.2}, {1, 1, 1.5}}, {"1.5:0.5"}},
    {"RestartCountRestarts", "B0B1A1Y3", {{1, 0, 1.0}, {1, 1, 2.0}, {1, 0, 3.0}, {1, 1, 4.0}}, {"2:1", "4:1"}},
    // The final B has no argument: channel -48, which is no channel at all.
    {"FinalLetterWithoutArgument", "B0B", {{1, 0, 1.0}, {1, 2, 3.0}}, {"3:2"}},
    {"NoTests", "N1", {{1, 0, 1.0}, {1, 0, 2.0}}, {}},
};

INSTANTIATE_TEST_SUITE_P(Strings, DigitalEventDetectorCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DetectorCase>& info) { return info.param.name; });

TEST(DigitalEventDetector, UnknownLetterIsLoggedAndSkipped)
{
    LogCapture log;
    DetectorRig rig;
    rig.Build("X1B0B1");
    EXPECT_EQ(log.Count(QStringLiteral("SetTests: Unrecognized test 'X'")), 1);
    // The unknown letter takes its digit with it, so "X1" adds no test and the two B tests remain.
    EXPECT_EQ(rig.mDetector.GetTestCount(), 2);
    EXPECT_EQ(rig.Run({{1, 0, 1.0}, {1, 1, 2.0}}), QStringList({"2:1"}));
}

TEST(DigitalEventDetector, StopCountHoldsUntilRestart)
{
    DetectorRig rig;
    rig.Build("B0B1S1");
    rig.Run({{1, 0, 1.0}, {1, 1, 2.0}});
    // The stop count was reached in the first Run and still holds here. Restart clears it, and the
    // next interval gives 7 - 5 = 2.
    EXPECT_TRUE(rig.Run({{1, 0, 3.0}, {1, 1, 4.0}}).isEmpty());
    rig.mDetector.Restart();
    EXPECT_EQ(rig.Run({{1, 0, 5.0}, {1, 1, 7.0}}), QStringList({"7:2"}));
}

TEST(DigitalEventDetector, RestartForgetsWildcardChannels)
{
    DetectorRig rig;
    rig.Build("B0B1Q1");
    EXPECT_EQ(rig.Run({{1, 2, 1.0}, {1, 1, 1.5}}), QStringList({"1.5:0.5"}));
    rig.mDetector.Restart();
    // Under Q1 the bindings come from the events themselves, so a restart has to drop them or the
    // old channels would still be required.
    for (const DigitalEventDetector::Test& test : rig.mDetector.Tests()) {
        EXPECT_EQ(test.mChannel, nullptr);
        EXPECT_FALSE(test.mEnabled);
    }
    // New channels in a new order.
    EXPECT_EQ(rig.Run({{1, 0, 2.0}, {1, 2, 2.75}}), QStringList({"2.75:0.75"}));
}

TEST(DigitalEventDetector, ResolveChannelsByPosition)
{
    DetectorRig rig;
    // The numbers are positions, not IDs: "2" is the third channel. Position 9 is past the end,
    // and "*" names no channel, so both stay null.
    rig.mDetector.SetTests(QStringLiteral("B0B2B9B*"));
    rig.mDetector.ResolveChannels(false);
    const auto& tests = rig.mDetector.Tests();
    ASSERT_EQ(tests.size(), 4);
    EXPECT_EQ(tests[0].mChannel, &rig.mChannels[0]);
    EXPECT_EQ(tests[1].mChannel, &rig.mChannels[2]);
    EXPECT_EQ(tests[2].mChannel, nullptr);
    EXPECT_EQ(tests[3].mChannel, nullptr);

    // Without reassign a test keeps the channel it has.
    rig.mDetector.mTests[0].mChannel = &rig.mChannels[1];
    rig.mDetector.ResolveChannels(false);
    EXPECT_EQ(rig.mDetector.Tests()[0].mChannel, &rig.mChannels[1]);
    rig.mDetector.ResolveChannels(true);
    EXPECT_EQ(rig.mDetector.Tests()[0].mChannel, &rig.mChannels[0]);
}

TEST(DigitalEventDetector, TestsMadeFromChannelsFollowTheirChannel)
{
    DetectorRig rig;
    TorvuInterfaceChannel moved;
    moved.mChannelID = 7;
    // A test made from a channel takes the channel's ID as its number, here 1 and 2, and 0 when
    // there is no channel.
    rig.mDetector.AddTest(1, &rig.mChannels[0]);
    rig.mDetector.AddTest(1, &rig.mChannels[1]);
    rig.mDetector.AddTest(2, static_cast<TorvuInterfaceChannel*>(nullptr));
    EXPECT_EQ(rig.mDetector.Tests()[0].mChannelNumber, 1);
    EXPECT_EQ(rig.mDetector.Tests()[2].mChannelNumber, 0);

    // The test is found by channel ID and takes over the new channel's ID, so number 2 becomes 7.
    // Passing null for ID 1 leaves that test on its old channel.
    rig.mDetector.UpdateInterfaceChannel(2, &moved);
    rig.mDetector.UpdateInterfaceChannel(1, nullptr);
    int type = 0;
    Zelka::IInterfaceChannel* channel = nullptr;
    ASSERT_TRUE(rig.mDetector.GetTest(1, type, channel));
    EXPECT_EQ(channel, &moved);
    EXPECT_EQ(rig.mDetector.Tests()[1].mChannelNumber, 7);
    ASSERT_TRUE(rig.mDetector.GetTest(0, type, channel));
    EXPECT_EQ(channel, &rig.mChannels[0]);

    // Three tests exist, so the valid indexes are 0 to 2. Getting or removing outside them returns
    // false.
    EXPECT_FALSE(rig.mDetector.GetTest(3, type, channel));
    EXPECT_FALSE(rig.mDetector.GetTest(-1, type, channel));
    EXPECT_FALSE(rig.mDetector.RemoveTest(3));
    EXPECT_TRUE(rig.mDetector.RemoveTest(0));
    EXPECT_EQ(rig.mDetector.GetTestCount(), 2);
}

} // namespace
