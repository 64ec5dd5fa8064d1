#pragma once

#include <QByteArray>
#include <QSet>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "BLE/IBLEDevice.h"
#include "FakeWorkThread.h"

// A standard BLE heart-rate monitor: it connects, takes the notification
// switch and sends Heart Rate Measurement notifications and disconnections
// from a thread of its own, as a BLE transport does.
class FakeHeartRateMonitor : public IBLEDevice
{
public:
    explicit FakeHeartRateMonitor(const QString& name = QStringLiteral("HRM 42"));
    ~FakeHeartRateMonitor() override;

    bool Connect(int timeoutMs) override;
    bool Disconnect() override;
    bool IsConnected() override { return mConnected; }
    bool EnableNotifications(int charId, bool enable) override;

    // A heart rate in the 8-bit format (flags 0) or, with wide, the 16-bit one (flags bit 0).
    void SendHeartRate(int bpm, bool wide = false);
    // Raw notification bytes.
    void SendBytes(const QByteArray& bytes);
    // The link drops as a transport reports it.
    void DropLink(int reason = -1);
    // Waits until the fake's thread has handled everything queued so far.
    void Flush();

    std::atomic<bool> mConnectFails{false};
    std::atomic<int> mConnects{0};
    std::atomic<int> mDisconnects{0};
    // Notification keys switched on.
    QSet<int> Enabled() const;

private:
    void Post(std::function<void()> work);

    mutable std::mutex mMutex;
    QSet<int> mEnabled;
    FakeWorkThread mWorker;
};
