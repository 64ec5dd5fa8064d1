#pragma once

#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// A device on the far end of a serial line: a pseudo-terminal pair whose
// slave the driver opens while the test plays the device on the master.
// Bytes are real and the device answers on its own thread.
class PtyDevice
{
public:
    // Called on the device thread with every chunk the driver wrote.
    using Handler = std::function<void(PtyDevice& device, const QByteArray& bytes)>;

    PtyDevice();
    ~PtyDevice();

    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;

    bool IsOpen() const { return mMaster != -1; }
    // "/dev/pts/N"
    QString SlavePath() const { return mSlavePath; }
    // The name a SerialPort opens it by: the path without "/dev/".
    QString PortName() const;

    // Starts the device thread; without a handler it only records.
    void Start(Handler handler = Handler());
    void Stop();

    bool Write(const QByteArray& bytes);
    // Everything the driver wrote so far (recorded by the device thread).
    QByteArray Received() const;
    void ClearReceived();
    // Waits until at least count bytes have been received in total.
    bool WaitForReceived(int count, int timeoutMs = 3000) const;

    // The device vanishes: closes the master end (the driver's reads fail).
    void Hangup();

    // The line settings the driver applied to the slave.
    bool SlaveSettings(unsigned int& controlFlags, unsigned int& inputFlags,
                       unsigned int& outputFlags, unsigned int& localFlags) const;
    // The bit rate the driver applied, read through termios2.
    int SlaveBaudRate() const;

private:
    void Loop();

    int mMaster = -1;
    int mSlaveKeeper = -1;
    QString mSlavePath;
    Handler mHandler;
    std::thread mThread;
    bool mRunning = false;
    int mWakeRead = -1;
    int mWakeWrite = -1;
    mutable std::mutex mMutex;
    mutable std::condition_variable mReceivedChanged;
    QByteArray mReceived;
};
