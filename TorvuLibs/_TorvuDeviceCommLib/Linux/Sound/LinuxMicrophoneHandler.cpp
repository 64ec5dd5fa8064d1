/*
 * Captures 16-bit mono sound with QAudioInput on a thread of its own and passes it on in fixed
 * blocks. StartCapture resolves the stored device name and has the capture thread open the device;
 * from then on readyRead leads to ReadAvailable, and from there through the sink to DeliverBuffer,
 * all on that thread. Starting and stopping block the caller until the capture thread has done the
 * work, so neither may be called from the capture thread itself.
 */
#include "Sound/LinuxMicrophoneHandler.h"
#include "Threads/ZInvoke.h"

#include "Sound/AudioInputDevices.h"
#include "Sound/LinuxSoundDriver.h"

#include <QAudioInput>
#include <QByteArray>
#include <QIODevice>
#include <QObject>
#include <QThread>
#include <QtDebug>

#include <functional>

// The capture thread: owns the audio input and cuts what it reads into
// buffers of whole hardware-buffer size.
class LinuxAudioCapture
{
public:
    using Sink = std::function<void(const short*, int)>;

    explicit LinuxAudioCapture(Sink sink)
        : mSink(std::move(sink))
    {
        mThread.setObjectName(QStringLiteral("MicrophoneCapture"));
        mContext.moveToThread(&mThread);
        mThread.start();
    }

    ~LinuxAudioCapture()
    {
        // Stop needs the thread's event loop to run its call, so it must come before quit; wait
        // then makes sure the thread has ended before the members go.
        Stop();
        mThread.quit();
        mThread.wait();
    }

    bool Start(const QAudioDeviceInfo& device, int sampleRate)
    {
        bool ok = false;
        // The lambda writes to a local by reference, which holds only because the call blocks
        // until it has run.
        ZInvokeMethod(
            &mContext, [&] { ok = StartOnThread(device, sampleRate); }, Qt::BlockingQueuedConnection);
        return ok;
    }

    void Stop()
    {
        ZInvokeMethod(&mContext, [this] { StopOnThread(); }, Qt::BlockingQueuedConnection);
    }

private:
    bool StartOnThread(const QAudioDeviceInfo& device, int sampleRate)
    {
        // A restart drops the old input and its partial buffer, so samples of two rates do not
        // mix.
        StopOnThread();
        QAudioFormat format;
        format.setSampleRate(sampleRate);
        format.setChannelCount(1);
        format.setSampleSize(16);
        format.setCodec(QStringLiteral("audio/pcm"));
        format.setByteOrder(QAudioFormat::LittleEndian);
        format.setSampleType(QAudioFormat::SignedInt);
        if (!device.isFormatSupported(format)) {
            qDebug() << "LinuxMicrophoneHandler::StartCapture" << " Format not supported by device "
                     << device.deviceName() << " at sample rate " << sampleRate;
            return false;
        }
        mInput = new QAudioInput(device, format, &mContext);
        // Asks for room for four deliveries: 4 * 1024 = 4096 bytes.
        mInput->setBufferSize(4 * kBufferBytes);
        mIo = mInput->start();
        if (!mIo) {
            qDebug() << "LinuxMicrophoneHandler::StartCapture" << " Cannot open device " << device.deviceName();
            delete mInput;
            mInput = nullptr;
            return false;
        }
        QObject::connect(mIo, &QIODevice::readyRead, &mContext, [this] { ReadAvailable(); });
        qDebug() << "LinuxMicrophoneHandler::StartCapture" << " Using device: " << device.deviceName()
                 << " at sample rate " << mInput->format().sampleRate();
        return true;
    }

    void StopOnThread()
    {
        if (mInput) {
            mInput->stop();
            delete mInput;
        }
        mInput = nullptr;
        mIo = nullptr;
        mPending.clear();
    }

    void ReadAvailable()
    {
        if (!mIo)
            return;
        mPending.append(mIo->readAll());
        int offset = 0;
        // With 2500 bytes pending, two blocks of 1024 bytes (512 samples) go out and 452 bytes
        // wait for the next read.
        while (mPending.size() - offset >= kBufferBytes) {
            mSink(reinterpret_cast<const short*>(mPending.constData() + offset), kBufferBytes / 2);
            offset += kBufferBytes;
        }
        mPending.remove(0, offset);
    }

    static constexpr int kBufferBytes = 2 * MicrophoneHandler::kHardwareBufferSamples;

    Sink mSink;
    QThread mThread;
    QObject mContext;
    QAudioInput* mInput = nullptr;
    QIODevice* mIo = nullptr;
    QByteArray mPending;
};

MicrophoneHandler* CreateMicrophoneHandler(LinuxSoundDriver* driver)
{
    return new LinuxMicrophoneHandler(driver);
}

LinuxMicrophoneHandler::LinuxMicrophoneHandler(LinuxSoundDriver* driver)
    : MicrophoneHandler(driver)
{
    const AudioInputDeviceList devices = getInputDevices();
    if (driver)
        driver->SetSystemHasMicrophone(!devices.isEmpty());
    if (!devices.isEmpty()) {
        mInputDeviceAddress = devices.first().second;
        qDebug() << "LinuxMicrophoneHandler::LinuxMicrophoneHandler" << " Using audio input: " << mInputDeviceAddress
                 << " (built-in microphone).";
    }
}

LinuxMicrophoneHandler::~LinuxMicrophoneHandler()
{
    // Joins the capture thread while the object its sink calls is still whole.
    mCapture.reset();
}

bool LinuxMicrophoneHandler::StartCapture(int sampleRate)
{
    // Looked up afresh by name, so a device that has since been removed fails the start here.
    const QAudioDeviceInfo device = getInputDevice(mInputDeviceAddress);
    if (device.isNull())
        return false;
    // Created on the first start and kept across stops, so its thread idles between captures.
    if (!mCapture)
        mCapture.reset(new LinuxAudioCapture([this](const short* samples, int count) { DeliverBuffer(samples, count); }));
    return mCapture->Start(device, sampleRate);
}

void LinuxMicrophoneHandler::StopCapture()
{
    if (mCapture)
        mCapture->Stop();
}

QVector<int> LinuxMicrophoneHandler::DeviceSampleRates()
{
    return supportedSampleRates(getInputDevice(mInputDeviceAddress));
}
