/*
 * Checks how a wireless interface reads back a log recorded in device memory, and how it starts,
 * sizes and deletes one. A test assembles a memory image from tagged blocks, loads it into a fake
 * device through Attach, and calls ExportLoggedData, which walks the blocks in order. Results are
 * then read from the recorded events, the sensor, the captured log lines and the progress reports.
 * Attach discards the events and reports of the connection itself, so what remains belongs to the
 * harvest.
 */
#include "WirelessRig.h"

#include "LogCapture.h"

#include "Events/ZDelegate.h"
#include "TorvuBLE/TorvuBLEProtocol.h"

using namespace OstranaTest;

namespace {

// Type 1056 has one channel and type 1031 has two, which the duration tests compare. The raw
// two-byte measurement lets the expected points equal the numbers put in the log.
const char* kLoggingCatalogue = R"(<Datasheets><Sensors>
<Sensor ID="1501" Name="Logger" DefaultRate="10Hz" MaxRate="1000Hz">
  <Measurement ID="1" Name="L" Type="RawDigital" DataSize="2"/>
</Sensor>
</Sensors><Interfaces>
<Interface ID="1056" SupportsLogging="1"><Channel ID="0" Type="Trelis" SensorID="1501" ChannelIDTag="L"/></Interface>
<Interface ID="1031" SupportsLogging="1"><Channel ID="0" Type="Trelis" SensorID="1501" ChannelIDTag="A"/>
<Channel ID="1" Type="Trelis" SensorID="1501" ChannelIDTag="B"/></Interface>
</Interfaces></Datasheets>)";

QByteArray U32(quint32 v)
{
    QByteArray out;
    TorvuBLEProtocol::PutU32(out, v);
    return out;
}

QByteArray U64(quint64 v)
{
    QByteArray out;
    TorvuBLEProtocol::PutU64(out, v);
    return out;
}

// Packs each value as two bytes, low byte first, so 30 becomes 1e 00. Tests rely on this order
// when they cut a record in half by hand.
QByteArray Values(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        TorvuBLEProtocol::PutU16(out, quint32(v));
    return out;
}

QByteArray Block(int tag, const QByteArray& payload)
{
    return FakeBLESensor::LogBlock(tag, payload);
}

// The payload is a channel byte, here channel 0, followed by the period in microseconds: 250000
// stands for 0.25 s.
QByteArray PeriodBlock(quint32 us)
{
    return Block(4, QByteArray(1, char(0)) + U32(us));
}

// Every progress report of a harvest, as "percent/done/error".
class ProgressLog : public ZEventHandlerHost
{
public:
    explicit ProgressLog(Zelka::IZelka& hardware)
    {
        hardware.HarvestDataProgressUpdate.Subscribe(
            ZTwoArgDelegate<ProgressLog, ProgressLog, Zelka::IZelka&, Zelka::HarvestDataProgressEventArgs&>(
                this, &ProgressLog::OnProgress));
    }
    void OnProgress(Zelka::IZelka&, Zelka::HarvestDataProgressEventArgs& args)
    {
        mReports << QStringLiteral("%1/%2/%3").arg(args.mPercent).arg(args.mDone).arg(args.mError);
        mPercents << args.mPercent;
        // With the default of -1 nothing is cancelled. With 1, the first report leaves one entry
        // and passes, while the second makes two entries and asks for the cancel, as do the
        // reports after it.
        args.mCancel = mCancelAt >= 0 && mReports.size() > mCancelAt;
    }
    QStringList mReports;
    QVector<int> mPercents;
    int mCancelAt = -1;
};

class WirelessLoggingTest : public WirelessFixture
{
protected:
    void SetUp() override
    {
        // The datasheets are written first so that they are in place when the base set-up runs.
        mCatalogue.WriteFile(QStringLiteral("Sensors/datasheets.xml"), QByteArray(kLoggingCatalogue));
        WirelessFixture::SetUp();
        mProgress = std::make_unique<ProgressLog>(*mHardware);
    }
    void TearDown() override
    {
        // Released before the base tear-down, while the hardware it subscribed to still exists.
        mProgress.reset();
        WirelessFixture::TearDown();
    }

    // Connects a fake device holding the given log image and returns its interface, or null if
    // none attached. The type and memory settings in the passed configuration are overwritten.
    // Callers should assert on mSensor before using it, since it stays null when the first channel
    // carries no TorvuSensor.
    BLEInterface* Attach(const QByteArray& log, FakeBLESensorConfig config = FakeBLESensorConfig(), int type = 1056)
    {
        config.mInterfaceType = type;
        config.mDeviceMemory = true;
        config.mLogMemory = log;
        mFake = AddFake(config);
        mHardware->PollForConnections();
        mFake->Flush();
        BLEInterface* wireless = Wireless();
        if (wireless) {
            mSensor = dynamic_cast<TorvuSensor*>(wireless->mChannels[0]->mSensor);
            if (mSensor)
                mRecorder->Watch(*mSensor->mMeasurements[0], "L");
        }
        mRecorder->Take();
        mProgress->mReports.clear();
        mProgress->mPercents.clear();
        return wireless;
    }
    QStringList Points() { return mRecorder->Named("NewData"); }

    FakeBLESensor* mFake = nullptr;
    TorvuSensor* mSensor = nullptr;
    std::unique_ptr<ProgressLog> mProgress;
};

} // namespace

TEST_F(WirelessLoggingTest, AHarvestDeliversThePointsAtTheLoggedPeriodsFromTimeZero)
{
    const quint64 start = 1700000000123ull;
    // The two data blocks for channel 0 join into 0a 00 14 00 1e 00 28 00, which gives 10, 20, 30
    // and 40 at steps of 0.25 s. The lone byte 50 at the end is half a record and yields no point.
    const QByteArray log = Block(2, U64(start)) + Block(5, U32(77)) + PeriodBlock(250000) + Block(1, "ab")
        + Block(0x40, Values({10, 20}) + QByteArray(1, char(30))) // a record split over two blocks
        + Block(0x40, QByteArray(1, char(0)) + Values({40})) + Block(0x43, Values({99})) // no such channel
        + Block(0x45, "z") + Block(0x40, QByteArray(1, char(50)));   // unknown tag, trailing part record
    BLEInterface* wireless = Attach(log);
    ASSERT_NE(wireless, nullptr);
    ASSERT_NE(mSensor, nullptr);
    LogCapture lines;
    mRecorder->mLog.clear();
    ASSERT_TRUE(wireless->ExportLoggedData(false));

    EXPECT_EQ(Points(), (QStringList{"NewData(L: 0:10)", "NewData(L: 0.25:20)", "NewData(L: 0.5:30)",
                                     "NewData(L: 0.75:40)"}));
    // The block with tag 5 adds its 77 to the start time from the block with tag 2.
    EXPECT_EQ(wireless->GetLoggingTimeStamp(), qint64(start + 77));
    EXPECT_DOUBLE_EQ(mSensor->GetSamplePeriod(true), 0.25);
    // The reported address is the offset of the block's tag byte within the memory image.
    const int unknownAt = log.indexOf(Block(0x45, "z"));
    EXPECT_EQ(lines.Count(QString::asprintf("Unknown block at addr %06x: tag=0x45, len=1", unknownAt)), 1);
    // Just one line is expected, so the data block for the absent channel 3 is passed over without
    // being called unknown.
    EXPECT_EQ(lines.Lines().filter("Unknown block").size(), 1);

    // Progress runs from the opening report through 0..100 to the closing one.
    const QStringList& reports = mProgress->mReports;
    ASSERT_GE(reports.size(), 3);
    EXPECT_EQ(reports.first(), "-1/0/0");
    EXPECT_EQ(reports.last(), "100/1/0");
    // Leaves out the opening -1 and the closing 100. The size check above guarantees that at least
    // one report remains, which first() and last() need.
    const QVector<int> middle = mProgress->mPercents.mid(1, mProgress->mPercents.size() - 2);
    EXPECT_TRUE(std::is_sorted(middle.begin(), middle.end()));
    EXPECT_GE(middle.first(), 0);
    EXPECT_LE(middle.last(), 100);
    EXPECT_TRUE(middle.contains(50));
    // A full harvest leaves the device no longer logging.
    EXPECT_FALSE(mFake->IsLogging());
}

TEST_F(WirelessLoggingTest, ALengthByteOfZeroCarriesTwoHundredAndFiftySixBytes)
{
    QByteArray records;
    // 128 values of two bytes make 256 bytes, one more than a length byte can hold, so the length
    // wraps to 0. The extra block with one value brings the expected count to 129 and shows that
    // the walk resumes at the right place.
    for (int i = 0; i < 128; ++i)
        records += Values({i});
    const QByteArray log = PeriodBlock(10000) + Block(1, "x") + Block(0x40, records) + Block(0x40, Values({7}));
    BLEInterface* wireless = Attach(log);
    ASSERT_NE(mSensor, nullptr);
    EXPECT_EQ(quint8(log.at(log.indexOf(records) - 1)), 0);
    ASSERT_TRUE(wireless->ExportLoggedData(false));
    EXPECT_EQ(mSensor->GetSampleCount(), 129);
}

TEST_F(WirelessLoggingTest, ABlockRunningPastTheBytesReadEndsTheWalkWithALogLine)
{
    // The hand-made tail is tag 0x40 with length 10 but only two payload bytes. The value 3 it
    // holds is not delivered: the count stays at the 2 samples of the complete block, and the
    // export still succeeds.
    const QByteArray log = PeriodBlock(100000) + Block(1, "x") + Block(0x40, Values({1, 2}))
        + QByteArray::fromHex("400a0300");
    BLEInterface* wireless = Attach(log);
    ASSERT_NE(mSensor, nullptr);
    LogCapture lines;
    ASSERT_TRUE(wireless->ExportLoggedData(false));
    EXPECT_EQ(mSensor->GetSampleCount(), 2);
    // The address is that of the broken block's header, four bytes before the end of the image.
    EXPECT_EQ(lines.Count(QString::asprintf("Log block at addr %06x runs past the %d bytes read",
                                            int(log.size() - 4), int(log.size()))),
              1);
}

TEST_F(WirelessLoggingTest, APeriodOfZeroTurnsTheChannelsSensorOff)
{
    const QByteArray log = PeriodBlock(0) + Block(2, U64(5)) + Block(0x40, Values({1}));
    BLEInterface* wireless = Attach(log);
    ASSERT_NE(mSensor, nullptr);
    ASSERT_TRUE(wireless->ExportLoggedData(false));
    EXPECT_FALSE(mSensor->IsSensorTurnedOn());
}

TEST_F(WirelessLoggingTest, AHeaderOnlyExportReadsTheConfigurationAndStopsAtTheFirstData)
{
    const QByteArray log = Block(2, U64(42)) + PeriodBlock(500000) + Block(3, "c") + Block(0x40, Values({1, 2}));
    BLEInterface* wireless = Attach(log);
    ASSERT_NE(mSensor, nullptr);
    // True asks for the header only. The walk takes the time stamp and the period, then ends at
    // the first data block, with no points, no progress reports and no stop command sent to the
    // device.
    ASSERT_TRUE(wireless->ExportLoggedData(true));
    EXPECT_EQ(wireless->GetLoggingTimeStamp(), 42);
    EXPECT_DOUBLE_EQ(mSensor->GetSamplePeriod(true), 0.5);
    EXPECT_TRUE(Points().isEmpty());
    EXPECT_TRUE(mProgress->mReports.isEmpty());
    EXPECT_TRUE(mFake->Commands(TorvuBLEProtocol::LOG_STOP).isEmpty());
}

TEST_F(WirelessLoggingTest, AFailedOrCancelledHarvestEndsWithAFinalReportMarkedError)
{
    QByteArray records;
    for (int i = 0; i < 600; ++i)
        records += Values({i & 0xFF});
    QByteArray log = PeriodBlock(10000) + Block(1, "x");
    // 600 values take 1200 bytes, cut into six blocks of 200 so that each length fits its byte.
    for (int at = 0; at < records.size(); at += 200)
        log += Block(0x40, records.mid(at, 200));
    {
        BLEInterface* wireless = Attach(log);
        ASSERT_NE(wireless, nullptr);
        // Cancels from the second report on, after the harvest has opened.
        mProgress->mCancelAt = 1;
        EXPECT_FALSE(wireless->ExportLoggedData(false));
        ASSERT_FALSE(mProgress->mReports.isEmpty());
        // The closing report still says 100 percent and done; only the last field tells a
        // cancelled harvest from a complete one.
        EXPECT_EQ(mProgress->mReports.last(), "100/1/1");
        EXPECT_LT(mSensor->GetSampleCount(), 600);
    }
}

TEST_F(WirelessLoggingTest, AFailedDownloadReportsTheErrorAndStillCloses)
{
    FakeBLESensorConfig config;
    // The fake refuses the burst transfer, so the download fails before any block is walked.
    config.mErrorCommands = {TorvuBLEProtocol::XFER_BURST_RAM};
    BLEInterface* wireless = Attach(PeriodBlock(10000) + Block(0x40, Values({1, 2})), config);
    ASSERT_NE(wireless, nullptr);
    LogCapture lines;
    EXPECT_FALSE(wireless->ExportLoggedData(false));
    // The failure gives its own report at 0 percent, and the closing report follows all the same,
    // so a listener waiting for the end is not left hanging.
    EXPECT_EQ(mProgress->mReports, (QStringList{"-1/0/0", "0/1/1", "100/1/1"}));
    EXPECT_EQ(lines.Lines().filter("Failed to copy burst of").size(), 1);
}

TEST_F(WirelessLoggingTest, LoggingDurationFollowsThePeriodsAndTheMemorySize)
{
    BLEInterface* wireless = Attach(QByteArray());
    ASSERT_NE(mSensor, nullptr);
    wireless->mLogMemorySize = 131072;
    // At 100 samples a second the result fits 131072 / (100 * 4) = 327.68, cut to whole seconds.
    // That is four bytes of memory for each two-byte reading.
    EXPECT_EQ(wireless->GetLoggingDuration(QVector<double>{0.01}), 327);
    mSensor->SetSamplePeriod(0.01);
    // Without a list, the periods set on the sensors themselves are used.
    EXPECT_EQ(wireless->GetLoggingDuration(), 327);
    // A sensor that is off records nothing, so there is no duration to give, even with a period in
    // the list.
    mSensor->mTurnedOn = false;
    EXPECT_EQ(wireless->GetLoggingDuration(QVector<double>{0.01}), 0);
}

TEST_F(WirelessLoggingTest, StartingALogConfiguresMarksAndStartsTheDeviceAndDeletingUndoesIt)
{
    BLEInterface* wireless = Attach(QByteArray());
    ASSERT_NE(mSensor, nullptr);
    mSensor->SetSamplePeriod(0.02);
    ASSERT_TRUE(wireless->StartDataLogging(QVector<double>(), false));
    mFake->Flush();
    // The half added before the conversion rounds to the nearest microsecond instead of cutting a
    // value such as 19999.9999 down.
    EXPECT_EQ(mFake->Setup(0).mPeriodUs, quint32(mSensor->GetSamplePeriod(true) * 1000000 + 0.5));
    // Record 31 on the device marks it as logging. Starting writes a single byte 1 and deleting
    // removes the record.
    EXPECT_EQ(mFake->Record(31), QByteArray(1, char(1)));
    EXPECT_TRUE(mFake->IsLogging());
    ASSERT_EQ(mFake->Commands(TorvuBLEProtocol::LOG_START).size(), 1);
    EXPECT_EQ(mFake->Commands(TorvuBLEProtocol::LOG_START).first().size(), 9);

    // With true as the second argument the list is in microseconds, unlike the list of
    // GetLoggingDuration, which is in seconds.
    ASSERT_TRUE(wireless->StartDataLogging(QVector<double>{40000.0}, true));
    mFake->Flush();
    EXPECT_EQ(mFake->Setup(0).mPeriodUs, 40000u);

    ASSERT_TRUE(wireless->DeleteLoggedData());
    EXPECT_FALSE(mFake->HasRecord(31));
    EXPECT_FALSE(mFake->IsLogging());
    EXPECT_TRUE(wireless->HasLoggingSupport());
}

TEST_F(WirelessLoggingTest, ATriggerBlockSetsTheTriggerTimeOnlyForALoggedChannel)
{
    BLEInterface* wireless = Attach(QByteArray());
    ASSERT_NE(mSensor, nullptr);
    struct Case
    {
        quint32 period;
        int position;
        bool handled;
        double time;
    };
    // Only a trigger at position 0 on a channel with a period is taken over. Its time is the
    // sample index times the period: 25 * 0.01 s = 0.25 s.
    const Case cases[] = {{10000, 0, true, 0.25}, {10000, 1, false, 0.0}, {0, 0, false, 0.0}};
    for (const Case& c : cases) {
        TorvuTriggerState& trigger = mHardware->mTriggerState;
        // The trigger state belongs to the hardware and is shared by the cases, so it is cleared
        // before each export.
        trigger.mTriggerHandled = false;
        trigger.mTriggerTime = 0.0;
        trigger.mPostTriggerSize = 0.0;
        const QByteArray payload = QByteArray::fromHex("00") + QByteArray(1, char(c.position))
            + QByteArray::fromHex("000000") + Values({25});
        // The period block must come before the trigger block, whose time is worked out from it.
        // The same connected device gets a new image for each case.
        mFake->SetLogMemory(PeriodBlock(c.period) + Block(6, payload) + Block(0x40, Values({1})));
        ASSERT_TRUE(wireless->ExportLoggedData(false));
        EXPECT_EQ(trigger.mTriggerHandled, c.handled) << c.position << " " << c.period;
        EXPECT_DOUBLE_EQ(trigger.mTriggerTime, c.time);
        EXPECT_DOUBLE_EQ(trigger.mPostTriggerSize, c.handled ? 10000.0 : 0.0);
    }
    mHardware->mTriggerState.mTriggerHandled = false;
}

TEST_F(WirelessLoggingTest, APeriodListShorterThanTheChannelsGivesNoDuration)
{
    BLEInterface* wireless = Attach(QByteArray(), FakeBLESensorConfig(), 1031);
    ASSERT_NE(wireless, nullptr);
    ASSERT_EQ(wireless->mChannels.size(), 2);
    wireless->mLogMemorySize = 131072;
    // Two channels share the memory, so the time halves: 163.84 s, cut to 163.
    EXPECT_EQ(wireless->GetLoggingDuration(QVector<double>{0.01, 0.01}), 163);
    // One period for two channels is not stretched to cover both; the answer is 0.
    EXPECT_EQ(wireless->GetLoggingDuration(QVector<double>{0.01}), 0);
}
