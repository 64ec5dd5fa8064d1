#pragma once

#include "Usb/UsbDriver.h"

#include <QByteArray>
#include <QElapsedTimer>
#include "Threads/ZMutex.h"
#include "Threads/ZWaitCondition.h"

#include <deque>
#include <functional>
#include <map>
#include <vector>

// A USB transport for tests. Vendor requests are answered from a table of
// rules; bulk IN endpoints are timed queues of chunks (delays, short reads,
// stalls, failures); bulk OUT writes are recorded and may trigger replies.
// With a command tunnel configured, 12-byte command packets written to the
// tunnel's OUT endpoint are answered from the same rule table on its IN
// endpoint, byte for byte as a wired-port device does. Thread-safe.
class FakeUsbDriver : public UsbDriver
{
public:
    struct VendorCall
    {
        bool in = false;
        int request = 0;
        int value = 0;
        int index = 0;
        int length = 0;
        QByteArray data;     // what went out (OUT requests)
        bool tunnelled = false;
    };

    struct BulkChunk
    {
        QByteArray bytes;
        int delayMs = 0;     // available this long after it was queued
        bool stall = false;  // the endpoint stalls instead (until ClearEpStall)
        bool fail = false;   // this read fails without stalling
    };

    using VendorHandler = std::function<bool(const VendorCall& call, QByteArray& reply)>;
    using WriteHandler = std::function<void(int endpoint, const QByteArray& bytes)>;

    static constexpr int kAny = -1;

    FakeUsbDriver(int vendorID = 0, int productID = 0);
    ~FakeUsbDriver() override;

    // Identity.
    void SetIds(int vendorID, int productID);
    void SetTransportType(int type) { mTransportType = type; }
    void SetCurrentFrame(int frame) { mFrame = frame; }

    // Vendor requests. A rule matches direction and request, and value and
    // index unless they are kAny; the most specific rule wins, the newest among
    // equals. Each rule holds a sequence of replies: each request takes the
    // first, the last one stays. An IN reply longer than asked is cut.
    void AddInReply(int request, int value, int index, const QByteArray& data, bool ok = true);
    void AddInFailure(int request, int value = kAny, int index = kAny);
    void AddOutResult(int request, int value, int index, bool ok);
    // Handlers run with the fake locked: they must not call back into it.
    void AddHandler(bool in, int request, int value, int index, VendorHandler handler);
    // Result of requests no rule matches (false by default).
    void SetDefaultResults(bool inOk, bool outOk);
    std::vector<VendorCall> GetVendorCalls() const;
    std::vector<VendorCall> GetVendorCalls(int request) const;
    void ClearVendorCalls();

    // Bulk IN.
    void QueueBulkIn(int endpoint, const QByteArray& bytes, int delayMs = 0);
    void QueueBulkInStall(int endpoint, int delayMs = 0);
    void QueueBulkInFailure(int endpoint, int delayMs = 0);
    // How long a read waits for data before it times out (fails, 0 bytes).
    void SetBulkReadTimeout(int ms) { mReadTimeoutMs = ms; }
    int PendingBulkInChunks(int endpoint) const;
    int GetBulkReadCount(int endpoint) const;
    bool IsStalled(int endpoint) const;
    int GetClearStallCount(int endpoint) const;

    // Bulk OUT.
    QByteArray GetBulkWritten(int endpoint) const;
    std::vector<QByteArray> GetBulkWrites(int endpoint) const;
    void ClearBulkWritten();
    // The next writes to the endpoint fail, one per call.
    void FailNextBulkWrite(int endpoint);
    // Runs after each recorded write, outside the lock (it may queue replies).
    void SetWriteHandler(WriteHandler handler);

    // Tunnel of vendor requests over bulk command endpoints.
    void EnableCommandTunnel(int outEndpoint, int inEndpoint);
    // Overrides the next tunnel reply header: length and status fields.
    void ForceNextTunnelHeader(int length, int status, int magic = 0x2468);

    // This OUT request completes the endpoint's pending read with 0 bytes, as
    // a device does when told to end a transfer.
    void SetReadReleaseRequest(int request, int index, int endpoint);

    // Everything fails from now on and waiting reads return at once.
    void Unplug();
    bool IsUnplugged() const;

    // UsbDriver
    int GetVendorID() override;
    int GetProductID() override;
    int GetTransportType() override;
    int GetCurrentFrame() override;
    bool VendorRequestIn(int request, int value, int index, void* data, int length, int* received) override;
    bool VendorRequestOut(int request, int value, int index, const void* data, int length) override;
    bool BulkReadRequest(int endpoint, void* data, int length, int* received) override;
    bool BulkWriteRequest(int endpoint, const void* data, int length, int* written) override;
    bool ClearEpStall(int endpoint) override;

private:
    struct Reply
    {
        bool ok = true;
        QByteArray data;
    };
    struct Rule
    {
        bool in = false;
        int request = 0;
        int value = kAny;
        int index = kAny;
        std::deque<Reply> replies;
        VendorHandler handler;
    };
    struct TimedChunk
    {
        BulkChunk chunk;
        qint64 readyAt = 0;
    };
    struct PendingTunnelOut
    {
        bool active = false;
        VendorCall call;
    };

    Rule& RuleFor(bool in, int request, int value, int index);
    bool Answer(VendorCall& call, QByteArray& reply);  // mMutex held
    void QueueChunk(int endpoint, const BulkChunk& chunk);
    void HandleTunnelWrite(const QByteArray& bytes);   // mMutex held
    void PushTunnelReply(int length, int status, const QByteArray& data);  // mMutex held

    mutable ZMutex mMutex;
    ZWaitCondition mChanged;
    QElapsedTimer mClock;
    int mVendorID = 0;
    int mProductID = 0;
    int mTransportType = 1;
    int mFrame = 0;
    bool mUnplugged = false;
    bool mDefaultInOk = false;
    bool mDefaultOutOk = false;
    int mReadTimeoutMs = 200;
    std::vector<Rule> mRules;
    std::vector<VendorCall> mCalls;
    std::map<int, std::deque<TimedChunk>> mBulkIn;
    std::map<int, int> mBulkReads;
    std::map<int, bool> mStalled;
    std::map<int, int> mClearStalls;
    std::map<int, std::vector<QByteArray>> mBulkOut;
    std::map<int, int> mWriteFailures;
    WriteHandler mWriteHandler;
    int mReleaseRequest = -1;
    int mReleaseIndex = 0;
    int mReleaseEndpoint = 0;
    int mTunnelOut = 0;
    int mTunnelIn = 0;
    PendingTunnelOut mPendingOut;
    bool mForceHeader = false;
    int mForcedLength = 0;
    int mForcedStatus = 0;
    int mForcedMagic = 0x2468;
};
