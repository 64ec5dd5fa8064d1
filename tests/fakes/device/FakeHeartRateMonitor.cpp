/*
 * Plays the monitor's side of a BLE link for tests. Connect, Disconnect and EnableNotifications
 * take effect at once on the caller's thread, while SendBytes and DropLink queue work that reaches
 * the sinks from mWorker in the order posted. A test therefore calls Flush before it checks what a
 * sink received.
 */
#include "FakeHeartRateMonitor.h"

#include "BLE/IBLEDeviceEvents.h"

FakeHeartRateMonitor::FakeHeartRateMonitor(const QString& name)
{
    mName = name;
    mInterfaceType = 24;
    mExpiryTimeout = 3600000;
}

FakeHeartRateMonitor::~FakeHeartRateMonitor()
{
    // Queued work captures this, so the worker is stopped while the members it uses still exist.
    mWorker.Stop();
}

void FakeHeartRateMonitor::Post(std::function<void()> work)
{
    mWorker.Post(std::move(work));
}

void FakeHeartRateMonitor::Flush()
{
    mWorker.Flush();
}

bool FakeHeartRateMonitor::Connect(int timeoutMs)
{
    // Counted before the outcome is known, so refused attempts show up in mConnects too.
    ++mConnects;
    if (mConnectFails || timeoutMs <= 0)
        return false;
    mReady = true;
    mConnected = true;
    mLastSeen = Now();
    return true;
}

bool FakeHeartRateMonitor::Disconnect()
{
    ++mDisconnects;
    mConnected = false;
    mReady = false;
    return true;
}

bool FakeHeartRateMonitor::EnableNotifications(int charId, bool enable)
{
    if (!mConnected)
        return false;
    std::lock_guard<std::mutex> lock(mMutex);
    if (enable)
        mEnabled.insert(charId);
    else
        mEnabled.remove(charId);
    return true;
}

QSet<int> FakeHeartRateMonitor::Enabled() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mEnabled;
}

void FakeHeartRateMonitor::SendHeartRate(int bpm, bool wide)
{
    // With wide, 300 bpm goes out as 01 2C 01, low byte first; without it only the low byte is
    // kept, and 300 would read as 44.
    QByteArray bytes;
    bytes.append(char(wide ? 1 : 0));
    bytes.append(char(bpm & 0xFF));
    if (wide)
        bytes.append(char((bpm >> 8) & 0xFF));
    SendBytes(bytes);
}

void FakeHeartRateMonitor::SendBytes(const QByteArray& bytes)
{
    Post([this, bytes] {
        // Tested when the work runs, not when it is queued, so bytes posted after DropLink are
        // discarded.
        if (mConnected)
            Dispatch([&bytes](IBLEDeviceEvents* sink) { sink->OnRecvData(0x372A, bytes.constData(), bytes.size()); });
    });
}

void FakeHeartRateMonitor::DropLink(int reason)
{
    Post([this, reason] {
        // Cleared before the sinks are told, so IsConnected already answers false inside
        // OnDisconnected.
        mConnected = false;
        mReady = false;
        mLastSeen = Now();
        Dispatch([reason](IBLEDeviceEvents* sink) { sink->OnDisconnected(reason); });
    });
}
