/*
 * Checks how captured audio becomes sound readings, with a fake microphone whose Deliver plays the
 * arrival of a buffer. Without a frame size, the driver turns each sample period of raw samples
 * into one RMS value and its decibel level; with one, it collects a whole frame, if asked from a
 * trigger edge on, and hands it over in a single read. A read without StartSampling starts a
 * one-shot capture by itself. Samples are scaled by 1/32767, and levels are measured from a floor
 * of 1e-6. The closing tests use the system's real audio devices and the level formula alone.
 */
#include "Sound/FakeMicrophoneHandler.h"
#include "Sound/LinuxSoundDriver.h"

#include <gtest/gtest.h>

#include <QAudioDeviceInfo>

#include <cmath>
#include <memory>
#include <vector>

namespace {

QVector<short> Constant(int count, short value)
{
    return QVector<short>(count, value);
}

// Sample i of block b is (b * 512 + i) % 30000, so a frame shows where it started.
QVector<short> Ramp(int block, int count = 512)
{
    QVector<short> samples(count);
    for (int i = 0; i < count; ++i)
        samples[i] = static_cast<short>((block * count + i) % 30000);
    return samples;
}

// The driver gets its microphone from the factory, which also stores the pointer in mFake, so a
// test delivers samples to the same object the driver listens to.
class LinuxSoundDriverTest : public ::testing::Test
{
protected:
    void SetUp() override { mDriver.reset(new LinuxSoundDriver(FakeMicrophoneHandler::Factory(&mFake))); }

    QVector<ISoundDriver::SoundData> Read()
    {
        QVector<ISoundDriver::SoundData> data;
        // A read succeeds even when nothing is ready, so the tests look at the size of the vector
        // for that.
        EXPECT_TRUE(mDriver->ReadSoundData(data));
        return data;
    }

    FakeMicrophoneHandler* mFake = nullptr;
    std::unique_ptr<LinuxSoundDriver> mDriver;
};

} // namespace

TEST_F(LinuxSoundDriverTest, ContinuousLevelsAreTheRmsOfEachSamplePeriod)
{
    // 0.01 s at 48000 samples per second makes 480 raw samples per value.
    ASSERT_TRUE(mDriver->StartSampling(0.01));
    EXPECT_TRUE(mFake->IsCapturing());
    EXPECT_EQ(mFake->GetCaptureRate(), 48000);
    EXPECT_TRUE(mFake->GetContinuousSampling());
    EXPECT_EQ(mDriver->GetDownsampleRate(), 480);

    // 512 samples per delivery at 480 per value: one value each time, two
    // once the surplus has reached a whole period (the 15th delivery).
    int total = 0;
    for (int d = 1; d <= 15; ++d) {
        ASSERT_TRUE(mFake->Deliver(Constant(512, 16384)));
        const auto data = Read();
        EXPECT_EQ(data.size(), d == 15 ? 2 : 1) << d;
        total += data.size();
        for (const auto& v : data) {
            // Equal samples have their own size as RMS, so 16384 reads about 0.5.
            EXPECT_NEAR(v.value, 16384.0 / 32767.0, 1e-6);
            EXPECT_NEAR(v.dbc, 10.0 * std::log10(v.value / 1e-6), 1e-3);
        }
    }
    // 15 deliveries of 512 are 7680 samples, exactly 16 periods of 480, so the surplus is carried
    // over and not dropped.
    EXPECT_EQ(total, 16);
}

TEST_F(LinuxSoundDriverTest, PeriodBelowOneRawSampleGivesOneValuePerSampleAndSilenceIsFloored)
{
    // 48000 / 100000 would be 0.48 raw samples per value, which is raised to 1.
    ASSERT_TRUE(mDriver->StartSampling(1.0 / 100000.0));
    EXPECT_EQ(mDriver->GetDownsampleRate(), 1);
    // The RMS of a single sample is its magnitude, so -16384 reads positive.
    ASSERT_TRUE(mFake->Deliver({0, 16384, -16384, 0}));
    const auto data = Read();
    ASSERT_EQ(data.size(), 4);
    // Silence is raised to 1e-6 so that its logarithm exists. The expected value is cast because
    // the result carries float precision here.
    EXPECT_DOUBLE_EQ(data[0].value, static_cast<float>(1e-6));
    EXPECT_NEAR(data[0].dbc, 0.0, 1e-4);
    EXPECT_NEAR(data[1].value, 16384.0 / 32767.0, 1e-6);
    EXPECT_NEAR(data[2].value, 16384.0 / 32767.0, 1e-6);
    EXPECT_NEAR(data[3].value, 1e-6, 1e-9);
}

TEST_F(LinuxSoundDriverTest, ImmediateFramesAreDeliveredWholeWithTheMostRecentSamples)
{
    // The first argument is the frame length in seconds, the second the sample period: 4096
    // samples at 48000 per second.
    mDriver->SetFrameSize(4096.0 / 48000.0, 1.0 / 48000.0);
    EXPECT_TRUE(mDriver->IsFrameMode());
    EXPECT_EQ(mDriver->GetFrameSampleCount(), 4096);
    ASSERT_TRUE(mDriver->StartSampling(1.0 / 48000.0));
    EXPECT_EQ(mFake->GetCaptureRate(), 48000);

    // The read comes before the delivery, so the last read here sees seven blocks, 3584 samples,
    // still short of 4096.
    for (int b = 0; b < 8; ++b) {
        EXPECT_TRUE(Read().isEmpty()) << b;
        mFake->Deliver(Ramp(b));
    }
    // The first eight blocks fill a frame that has not been read yet; the ninth pushes out the
    // oldest 512 samples.
    mFake->Deliver(Ramp(8));
    const auto frame = Read();
    ASSERT_EQ(frame.size(), 4096);
    // The 4096 most recent: blocks 1 to 8.
    EXPECT_NEAR(frame.first().value, 512 / 32767.0, 1e-6);
    EXPECT_NEAR(frame.last().value, (9 * 512 - 1) / 32767.0, 1e-6);
    // Frame samples use 20 log10, unlike the RMS levels above with 10 log10.
    EXPECT_NEAR(frame.last().dbc, 20.0 * std::log10(frame.last().value / 1e-6), 1e-3);
    // A frame is handed over once; the next read starts empty.
    EXPECT_TRUE(Read().isEmpty());
}

TEST_F(LinuxSoundDriverTest, PositiveEdgeFrameStartsAfterTheCrossingAndCompletesOverLaterDeliveries)
{
    mDriver->SetFrameSize(4096.0 / 48000.0, 1.0 / 48000.0);
    mDriver->SetTriggerMode(ZData::TriggerMode::PositiveEdge, 0.5);
    ASSERT_TRUE(mDriver->StartSampling(1.0 / 48000.0));

    mFake->Deliver(Constant(512, 100));  // no crossing: nothing kept
    // The level 0.5 is crossed between samples 100 and 101. The frame starts at 101, the first
    // sample above it, and takes 512 - 101 = 411 samples from this block.
    QVector<short> first = Constant(512, 0);
    first[100] = static_cast<short>(0.4 * 32767);
    first[101] = static_cast<short>(0.6 * 32767);
    first[300] = 0;
    first[301] = static_cast<short>(0.9 * 32767);  // a second crossing does not count
    mFake->Deliver(first);
    EXPECT_TRUE(Read().isEmpty());  // 411 of 4096
    // Seven blocks bring the frame to 411 + 3584 = 3995 samples. The marker at the start of block
    // b lands at index 411 + 512 * b.
    for (int b = 0; b < 7; ++b) {
        QVector<short> block = Constant(512, 1000);
        block[0] = static_cast<short>(2000 + b);
        mFake->Deliver(block);
        EXPECT_TRUE(Read().isEmpty()) << b;
    }
    // 101 samples are still needed, 0 to 100, so 3001 becomes the last one of the frame.
    QVector<short> last = Constant(512, 3000);
    last[100] = 3001;
    last[101] = 3002;  // beyond the frame
    mFake->Deliver(last);
    const auto frame = Read();
    ASSERT_EQ(frame.size(), 4096);
    EXPECT_NEAR(frame[0].value, static_cast<short>(0.6 * 32767) / 32767.0, 1e-6);
    // This is sample 301 of the first block, 200 after the start, which shows that the second
    // crossing did not restart the frame.
    EXPECT_NEAR(frame[200].value, static_cast<short>(0.9 * 32767) / 32767.0, 1e-6);
    EXPECT_NEAR(frame[411].value, 2000 / 32767.0, 1e-6);
    EXPECT_NEAR(frame[411 + 6 * 512].value, 2006 / 32767.0, 1e-6);
    EXPECT_NEAR(frame[4095].value, 3001 / 32767.0, 1e-6);
}

TEST_F(LinuxSoundDriverTest, FullScaleNegativeSampleIsDroppedAtHandOver)
{
    mDriver->SetFrameSize(4.0 / 48000.0, 1.0 / 48000.0);
    ASSERT_EQ(mDriver->GetFrameSampleCount(), 4);
    ASSERT_TRUE(mDriver->StartSampling(1.0 / 48000.0));
    // -32768 would scale to just below -1. It is left out at hand-over, so four samples give three
    // values and the 4 moves up to index 2.
    mFake->Deliver({1, 2, -32768, 4});
    const auto frame = Read();
    ASSERT_EQ(frame.size(), 3);
    EXPECT_NEAR(frame[2].value, 4 / 32767.0, 1e-9);
}

TEST_F(LinuxSoundDriverTest, StartWhileSamplingKeepsTheCaptureRunning)
{
    ASSERT_TRUE(mDriver->StartSampling(0.01));
    const int starts = mFake->GetStartCount();
    // A second start answers true but does not restart the capture, even with another period.
    EXPECT_TRUE(mDriver->StartSampling(0.02));
    EXPECT_EQ(mFake->GetStartCount(), starts);
    EXPECT_TRUE(mDriver->StopSampling());
    EXPECT_FALSE(mFake->IsSampling());
    EXPECT_FALSE(mDriver->IsSampling());
}

TEST_F(LinuxSoundDriverTest, FrameSizeTimesWholeRateAndResetLeavesFrameMode)
{
    // 0.1 s times 48000 per second is 4800 samples.
    mDriver->SetFrameSize(0.1, 1.0 / 48000.0);
    EXPECT_EQ(mDriver->GetFrameSampleCount(), 4800);
    EXPECT_TRUE(mDriver->IsFrameMode());
    // A frame size of 0 keeps the frame mode it found.
    mDriver->SetFrameSize(0.0, 1.0 / 48000.0);
    EXPECT_TRUE(mDriver->IsFrameMode());
    EXPECT_EQ(mDriver->GetFrameSampleCount(), 4800);
    // Disconnect puts back the default of 4096 samples as well as the mode.
    EXPECT_TRUE(mDriver->Disconnect());
    EXPECT_FALSE(mDriver->IsFrameMode());
    EXPECT_EQ(mDriver->GetFrameSampleCount(), 4096);
}

TEST_F(LinuxSoundDriverTest, FrameSizeWhileSamplingRestartsAtTheFramePeriod)
{
    ASSERT_TRUE(mDriver->StartSampling(0.01));
    EXPECT_EQ(mFake->GetCaptureRate(), 48000);
    // The frame's period replaces the running one: the capture goes on at 20000 per second, and
    // 0.05 s of that is 1000 samples.
    mDriver->SetFrameSize(0.05, 1.0 / 20000.0);
    EXPECT_TRUE(mDriver->IsSampling());
    EXPECT_EQ(mFake->GetCaptureRate(), 20000);
    EXPECT_EQ(mDriver->GetFrameSampleCount(), 1000);
}

TEST_F(LinuxSoundDriverTest, IdleReadsAreFreshOneShotLevelsFlooredForSilence)
{
    // StartSampling was not called: the read starts the capture itself and answers with one value
    // before a buffer has arrived.
    auto first = Read();
    ASSERT_EQ(first.size(), 1);
    EXPECT_TRUE(mFake->IsSampling());
    EXPECT_FALSE(mFake->GetContinuousSampling());
    EXPECT_EQ(mFake->GetCaptureRate(), 48000);

    ASSERT_TRUE(mFake->Deliver(Constant(512, 0)));
    auto silent = Read();
    ASSERT_EQ(silent.size(), 1);
    // The floor gives 10 * log10(1e-6 / 1e-6) = 0, where an RMS of 0 would give minus infinity.
    EXPECT_DOUBLE_EQ(silent[0].value, 1e-6);
    EXPECT_DOUBLE_EQ(silent[0].dbc, 0.0);
    EXPECT_TRUE(std::isfinite(silent[0].dbc));

    // The capture keeps running between reads: a later buffer updates the level.
    ASSERT_TRUE(mFake->Deliver(Constant(512, 32767)));
    auto loud = Read();
    ASSERT_EQ(loud.size(), 1);
    EXPECT_NEAR(loud[0].value, 1.0, 1e-12);
    // Full scale is a million times the floor, hence 60.
    EXPECT_NEAR(loud[0].dbc, 60.0, 1e-9);
    EXPECT_EQ(mFake->GetStartCount(), 1);
}

TEST_F(LinuxSoundDriverTest, SupportedRatesStopAt48000)
{
    // 96000 is offered by the device but lies above the driver's limit, so it is left out.
    mFake->SetDeviceRates({8000, 44100, 48000, 96000});
    QVector<int> rates;
    mDriver->GetSupportedSampleRates(rates);
    EXPECT_EQ(rates, QVector<int>({8000, 44100, 48000}));
    EXPECT_TRUE(mDriver->IsSoundConnected());
}

TEST_F(LinuxSoundDriverTest, HandlerAtTheSamePeriodIgnoresAnotherContinuousFlag)
{
    ASSERT_TRUE(mFake->StartSampling(1.0 / 48000.0, true));
    // This goes to the handler directly. An equal period means no restart, so the false of this
    // call is not taken over.
    ASSERT_TRUE(mFake->StartSampling(1.0 / 48000.0, false));
    EXPECT_TRUE(mFake->GetContinuousSampling());
    EXPECT_EQ(mFake->GetStartCount(), 1);
}

TEST_F(LinuxSoundDriverTest, CaptureThatCannotStartFailsTheStartAndLeavesTheDriverIdle)
{
    // A failed start must not leave the driver marked as sampling, or the later start would take
    // the capture for running and not begin one.
    mFake->SetStartFails(true);
    EXPECT_FALSE(mDriver->StartSampling(0.01));
    EXPECT_FALSE(mDriver->IsSampling());
    mFake->SetStartFails(false);
    EXPECT_TRUE(mDriver->StartSampling(0.01));
    EXPECT_TRUE(mFake->IsCapturing());
}

TEST(LinuxSoundDriverPlatformTest, OnBoardDriverReportsTheSystemsInputDevices)
{
    ISoundDriver* driver = GetOnBoardSoundDriverInstance();
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver, GetOnBoardSoundDriverInstance());
    // The machine may or may not have an input, so the expectations are taken from Qt's own device
    // list.
    const bool hasInput = !QAudioDeviceInfo::availableDevices(QAudio::AudioInput).isEmpty();
    EXPECT_EQ(driver->IsSoundConnected(), hasInput);
    if (!hasInput) {
        // No device: no rates, no run, and an idle read still answers.
        QVector<int> rates;
        driver->GetSupportedSampleRates(rates);
        EXPECT_TRUE(rates.isEmpty());
        EXPECT_FALSE(driver->StartSampling(0.01));
        QVector<ISoundDriver::SoundData> data;
        EXPECT_TRUE(driver->ReadSoundData(data));
        EXPECT_EQ(data.size(), 1);
    }
    EXPECT_TRUE(driver->StopSampling());

    const QVariantList list = MicrophoneHandler::GetAudioInputDeviceList();
    EXPECT_EQ(list.size(), QAudioDeviceInfo::availableDevices(QAudio::AudioInput).size());
    for (const QVariant& entry : list)
        EXPECT_EQ(entry.toMap().value(QStringLiteral("type")).toString(), QStringLiteral("audio"));
}

TEST(LinuxSoundDriverLevelTest, RmsAndDbcOfSamples)
{
    struct Case
    {
        std::vector<float> samples;
        double rms;
        double dbc;  // 10 log10(rms / 1e-6)
    };
    // 0.5 and 0.25 are 10^6 / 2 and 10^6 / 4 times the floor: 60 - 10 log10(2) and 60 - 10 log10(4).
    const Case cases[] = {
        {{1.0f, -1.0f}, 1.0, 60.0},
        {{0.5f, -0.5f, 0.5f, -0.5f}, 0.5, 60.0 - 10.0 * std::log10(2.0)},
        {{0.25f}, 0.25, 60.0 - 10.0 * std::log10(4.0)},
        // (0.75^2 + 0.25^2 + 0.75^2 + 0.25^2) / 4 = 0.3125
        {{0.75f, -0.25f, -0.75f, 0.25f}, std::sqrt(0.3125), 60.0 + 10.0 * std::log10(std::sqrt(0.3125))},
    };
    for (const Case& c : cases) {
        double rms = -1.0;
        double dbc = -1.0;
        // Squaring removes the sign, so the pair 1 and -1 has an RMS of 1 and not a mean of 0.
        LinuxSoundDriver::CalculateRmsAndDbc(c.samples.data(), int(c.samples.size()), &rms, &dbc);
        EXPECT_DOUBLE_EQ(rms, c.rms) << c.samples.size();
        EXPECT_NEAR(dbc, c.dbc, 1e-12) << c.samples.size();
    }
    // No samples: both 0; either output may be left out.
    const float one = 1.0f;
    double rms = -1.0;
    double dbc = -1.0;
    LinuxSoundDriver::CalculateRmsAndDbc(&one, 0, &rms, &dbc);
    EXPECT_EQ(rms, 0.0);
    EXPECT_EQ(dbc, 0.0);
    rms = dbc = -1.0;
    // A null sample pointer counts as no samples, whatever the count says.
    LinuxSoundDriver::CalculateRmsAndDbc(nullptr, 4, &rms, &dbc);
    EXPECT_EQ(rms, 0.0);
    EXPECT_EQ(dbc, 0.0);
    rms = -1.0;
    LinuxSoundDriver::CalculateRmsAndDbc(&one, 1, &rms, nullptr);
    EXPECT_EQ(rms, 1.0);
}
