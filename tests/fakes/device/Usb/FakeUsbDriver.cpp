/*
 * Plays a USB device from tables and queues that a test fills, all guarded by mMutex. Vendor
 * requests, whether called directly or unpacked from a bulk write to the tunnel's OUT endpoint,
 * end in Answer, which logs the call and picks a rule. Bulk reads wait on mChanged until the front
 * chunk of their endpoint is due, so code that queues a chunk or unplugs the device must wake
 * them. Endpoint keys are masked to 8 bits wherever a queue or counter is looked up.
 */
#include "FakeUsbDriver.h"

#include "Threads/ZMutex.h"

#include <algorithm>
#include <cstring>

namespace {

// Low byte first: 57 13 gives 0x1357. The casts keep a byte such as 0x80 from being sign-extended
// where char is signed. The caller makes sure that offset + 1 is inside the array.
int Read16(const QByteArray& bytes, int offset)
{
    return static_cast<unsigned char>(bytes[offset]) | (static_cast<unsigned char>(bytes[offset + 1]) << 8);
}

void Append16(QByteArray& bytes, int value)
{
    bytes.append(static_cast<char>(value & 0xFF));
    bytes.append(static_cast<char>((value >> 8) & 0xFF));
}

} // namespace

FakeUsbDriver::FakeUsbDriver(int vendorID, int productID) : mVendorID(vendorID), mProductID(productID)
{
    // Chunk due times and read deadlines are both measured on this clock, so it must run before
    // the first chunk is queued.
    mClock.start();
}

FakeUsbDriver::~FakeUsbDriver() = default;

void FakeUsbDriver::SetIds(int vendorID, int productID)
{
    ZMutexLocker lock(&mMutex);
    mVendorID = vendorID;
    mProductID = productID;
}

// Looks for the exact key; kAny is compared as a plain value here, so a wildcard rule and a
// specific one stay separate. A rule found again keeps its old place in mRules, which decides ties
// in Answer. Use the reference under mMutex and before the next call, because push_back can move
// the rules.
FakeUsbDriver::Rule& FakeUsbDriver::RuleFor(bool in, int request, int value, int index)
{
    for (Rule& rule : mRules) {
        if (rule.in == in && rule.request == request && rule.value == value && rule.index == index)
            return rule;
    }
    Rule rule;
    rule.in = in;
    rule.request = request;
    rule.value = value;
    rule.index = index;
    mRules.push_back(rule);
    return mRules.back();
}

void FakeUsbDriver::AddInReply(int request, int value, int index, const QByteArray& data, bool ok)
{
    ZMutexLocker lock(&mMutex);
    Rule& rule = RuleFor(true, request, value, index);
    // Answer prefers a handler to replies, so a leftover one would hide the reply added here.
    rule.handler = nullptr;
    rule.replies.push_back(Reply{ok, data});
}

void FakeUsbDriver::AddInFailure(int request, int value, int index)
{
    // The lock is taken inside AddInReply.
    AddInReply(request, value, index, QByteArray(), false);
}

void FakeUsbDriver::AddOutResult(int request, int value, int index, bool ok)
{
    ZMutexLocker lock(&mMutex);
    Rule& rule = RuleFor(false, request, value, index);
    rule.handler = nullptr;
    rule.replies.push_back(Reply{ok, QByteArray()});
}

void FakeUsbDriver::AddHandler(bool in, int request, int value, int index, VendorHandler handler)
{
    ZMutexLocker lock(&mMutex);
    Rule& rule = RuleFor(in, request, value, index);
    // Old replies go too, so a later AddInReply, which drops the handler, starts a new sequence.
    rule.replies.clear();
    rule.handler = std::move(handler);
}

void FakeUsbDriver::SetDefaultResults(bool inOk, bool outOk)
{
    ZMutexLocker lock(&mMutex);
    mDefaultInOk = inOk;
    mDefaultOutOk = outOk;
}

std::vector<FakeUsbDriver::VendorCall> FakeUsbDriver::GetVendorCalls() const
{
    ZMutexLocker lock(&mMutex);
    return mCalls;
}

std::vector<FakeUsbDriver::VendorCall> FakeUsbDriver::GetVendorCalls(int request) const
{
    ZMutexLocker lock(&mMutex);
    std::vector<VendorCall> calls;
    for (const VendorCall& call : mCalls) {
        if (call.request == request)
            calls.push_back(call);
    }
    return calls;
}

void FakeUsbDriver::ClearVendorCalls()
{
    ZMutexLocker lock(&mMutex);
    mCalls.clear();
}

bool FakeUsbDriver::Answer(VendorCall& call, QByteArray& reply)
{
    // Logged before matching, so requests that no rule answers show up in GetVendorCalls as well.
    mCalls.push_back(call);
    Rule* best = nullptr;
    int bestScore = -1;
    for (Rule& rule : mRules) {
        if (rule.in != call.in || rule.request != call.request)
            continue;
        if (rule.value != kAny && rule.value != call.value)
            continue;
        if (rule.index != kAny && rule.index != call.index)
            continue;
        // For value 5 and index 0, a rule (5, 0) scores 2, (5, kAny) scores 1 and (kAny, kAny)
        // scores 0. Starting from -1 lets the full wildcard win when it stands alone.
        const int score = (rule.value != kAny ? 1 : 0) + (rule.index != kAny ? 1 : 0);
        // The >= lets the later rule win a tie.
        if (score >= bestScore) {
            best = &rule;
            bestScore = score;
        }
    }
    reply.clear();
    if (!best)
        return call.in ? mDefaultInOk : mDefaultOutOk;
    if (best->handler)
        return best->handler(call, reply);
    // A rule left with neither handler nor replies, as after AddHandler with an empty function,
    // fails the request and does not fall back to the defaults.
    if (best->replies.empty())
        return false;
    // Copied, because pop_front destroys the element. With replies A and B queued, the first
    // request gets A and all later ones get B.
    const Reply answer = best->replies.front();
    if (best->replies.size() > 1)
        best->replies.pop_front();
    reply = answer.data;
    return answer.ok;
}

int FakeUsbDriver::GetVendorID()
{
    ZMutexLocker lock(&mMutex);
    return mVendorID;
}

int FakeUsbDriver::GetProductID()
{
    ZMutexLocker lock(&mMutex);
    return mProductID;
}

int FakeUsbDriver::GetTransportType() { return mTransportType; }

int FakeUsbDriver::GetCurrentFrame() { return mFrame; }

bool FakeUsbDriver::VendorRequestIn(int request, int value, int index, void* data, int length, int* received)
{
    ZMutexLocker lock(&mMutex);
    if (received)
        *received = 0;
    if (mUnplugged)
        return false;
    VendorCall call;
    call.in = true;
    // The masks cut the fields to 8 and 16 bits, so a masked value can never equal kAny (-1). A
    // rule registered with a wider number would not match.
    call.request = request & 0xFF;
    call.value = value & 0xFFFF;
    call.index = index & 0xFFFF;
    call.length = length & 0xFFFF;
    QByteArray reply;
    if (!Answer(call, reply))
        return false;
    // A 4-byte reply to a 2-byte request copies 2 bytes and reports 2. Without a buffer the
    // request still succeeds but reports 0.
    const int count = std::min(reply.size(), call.length);
    if (count > 0 && data)
        std::memcpy(data, reply.constData(), static_cast<size_t>(count));
    if (received)
        *received = data ? count : 0;
    return true;
}

bool FakeUsbDriver::VendorRequestOut(int request, int value, int index, const void* data, int length)
{
    ZMutexLocker lock(&mMutex);
    if (mUnplugged)
        return false;
    VendorCall call;
    call.in = false;
    call.request = request & 0xFF;
    call.value = value & 0xFFFF;
    call.index = index & 0xFFFF;
    call.length = length & 0xFFFF;
    if (data && call.length > 0)
        call.data = QByteArray(static_cast<const char*>(data), call.length);
    QByteArray reply;
    const bool ok = Answer(call, reply);
    // mReleaseRequest starts at -1, which a masked request never equals, so nothing is released
    // until a test sets it. The empty chunk goes to the front, due at once, to overtake queued
    // data, whatever result Answer gave. If no read is waiting, the next one takes it and succeeds
    // with 0 bytes.
    if (call.request == mReleaseRequest && call.index == mReleaseIndex) {
        mBulkIn[mReleaseEndpoint].push_front(TimedChunk{BulkChunk{QByteArray(), 0, false, false}, 0});
        mChanged.wakeAll();
    }
    return ok;
}

void FakeUsbDriver::SetReadReleaseRequest(int request, int index, int endpoint)
{
    ZMutexLocker lock(&mMutex);
    mReleaseRequest = request & 0xFF;
    mReleaseIndex = index & 0xFFFF;
    mReleaseEndpoint = endpoint & 0xFF;
}

void FakeUsbDriver::QueueChunk(int endpoint, const BulkChunk& chunk)
{
    ZMutexLocker lock(&mMutex);
    // The delay counts from queueing, not from the read. Reads look only at the front, so a chunk
    // with delay 10 queued behind one with delay 50 comes out after the 50 ms.
    mBulkIn[endpoint & 0xFF].push_back(TimedChunk{chunk, mClock.elapsed() + chunk.delayMs});
    mChanged.wakeAll();
}

void FakeUsbDriver::QueueBulkIn(int endpoint, const QByteArray& bytes, int delayMs)
{
    BulkChunk chunk;
    chunk.bytes = bytes;
    chunk.delayMs = delayMs;
    QueueChunk(endpoint, chunk);
}

// The endpoint is not stalled yet: IsStalled turns true when a read reaches this chunk.
void FakeUsbDriver::QueueBulkInStall(int endpoint, int delayMs)
{
    BulkChunk chunk;
    chunk.stall = true;
    chunk.delayMs = delayMs;
    QueueChunk(endpoint, chunk);
}

void FakeUsbDriver::QueueBulkInFailure(int endpoint, int delayMs)
{
    BulkChunk chunk;
    chunk.fail = true;
    chunk.delayMs = delayMs;
    QueueChunk(endpoint, chunk);
}

// Counts chunks whose delay is still running too, and a partly read chunk as one.
int FakeUsbDriver::PendingBulkInChunks(int endpoint) const
{
    ZMutexLocker lock(&mMutex);
    auto it = mBulkIn.find(endpoint & 0xFF);
    return it == mBulkIn.end() ? 0 : static_cast<int>(it->second.size());
}

int FakeUsbDriver::GetBulkReadCount(int endpoint) const
{
    ZMutexLocker lock(&mMutex);
    auto it = mBulkReads.find(endpoint & 0xFF);
    return it == mBulkReads.end() ? 0 : it->second;
}

bool FakeUsbDriver::IsStalled(int endpoint) const
{
    ZMutexLocker lock(&mMutex);
    auto it = mStalled.find(endpoint & 0xFF);
    return it != mStalled.end() && it->second;
}

int FakeUsbDriver::GetClearStallCount(int endpoint) const
{
    ZMutexLocker lock(&mMutex);
    auto it = mClearStalls.find(endpoint & 0xFF);
    return it == mClearStalls.end() ? 0 : it->second;
}

bool FakeUsbDriver::BulkReadRequest(int endpoint, void* data, int length, int* received)
{
    endpoint &= 0xFF;
    ZMutexLocker lock(&mMutex);
    if (received)
        *received = 0;
    // Counted before any check, so reads that fail or time out are included.
    ++mBulkReads[endpoint];
    // Fixed once before the loop, so wake-ups for other endpoints do not prolong the wait.
    const qint64 deadline = mClock.elapsed() + mReadTimeoutMs;
    for (;;) {
        // Checked again after each wake-up, which is how Unplug ends a read that is already
        // waiting.
        if (mUnplugged || mStalled[endpoint])
            return false;
        const qint64 now = mClock.elapsed();
        std::deque<TimedChunk>& queue = mBulkIn[endpoint];
        if (!queue.empty() && queue.front().readyAt <= now) {
            TimedChunk& front = queue.front();
            if (front.chunk.stall) {
                queue.pop_front();
                mStalled[endpoint] = true;
                return false;
            }
            if (front.chunk.fail) {
                queue.pop_front();
                return false;
            }
            // One read never joins two chunks. A 10-byte chunk read with length 4 yields 4, 4 and
            // 2 bytes; the rest keeps its due time and is ready at once. An empty chunk gives
            // success with 0 bytes, unlike a timeout, which returns false.
            const int count = std::min(length, front.chunk.bytes.size());
            if (count > 0 && data)
                std::memcpy(data, front.chunk.bytes.constData(), static_cast<size_t>(count));
            if (count < front.chunk.bytes.size())
                front.chunk.bytes.remove(0, count);
            else
                queue.pop_front();
            if (received)
                *received = count;
            return true;
        }
        if (now >= deadline)
            return false;
        // Sleeps until the deadline or the front chunk's due time, whichever is first: with 200 ms
        // left and a chunk due in 30, it wakes after 30.
        qint64 until = deadline;
        if (!queue.empty())
            until = std::min(until, queue.front().readyAt);
        mChanged.wait(&mMutex, static_cast<unsigned long>(std::max<qint64>(1, until - now)));
    }
}

bool FakeUsbDriver::BulkWriteRequest(int endpoint, const void* data, int length, int* written)
{
    endpoint &= 0xFF;
    // Copied under the lock and called after it is released, so the handler can call QueueBulkIn,
    // which takes the same mutex.
    WriteHandler handler;
    QByteArray bytes;
    {
        ZMutexLocker lock(&mMutex);
        if (written)
            *written = 0;
        if (mUnplugged)
            return false;
        int& failures = mWriteFailures[endpoint];
        // Tested before recording, so a failed write is neither stored nor passed to the tunnel or
        // the write handler.
        if (failures > 0) {
            --failures;
            return false;
        }
        if (data && length > 0)
            bytes = QByteArray(static_cast<const char*>(data), length);
        mBulkOut[endpoint].push_back(bytes);
        if (written)
            *written = bytes.size();
        // Endpoint 0 means no tunnel. A tunnel reply is queued here, ahead of anything the write
        // handler queues.
        if (mTunnelOut != 0 && endpoint == mTunnelOut)
            HandleTunnelWrite(bytes);
        handler = mWriteHandler;
    }
    if (handler)
        handler(endpoint, bytes);
    return true;
}

bool FakeUsbDriver::ClearEpStall(int endpoint)
{
    ZMutexLocker lock(&mMutex);
    if (mUnplugged)
        return false;
    // No wake-up is needed, as reads on a stalled endpoint return instead of waiting.
    mStalled[endpoint & 0xFF] = false;
    ++mClearStalls[endpoint & 0xFF];
    return true;
}

// Joins the writes in order and loses their boundaries; GetBulkWrites keeps them.
QByteArray FakeUsbDriver::GetBulkWritten(int endpoint) const
{
    ZMutexLocker lock(&mMutex);
    QByteArray all;
    auto it = mBulkOut.find(endpoint & 0xFF);
    if (it != mBulkOut.end()) {
        for (const QByteArray& bytes : it->second)
            all += bytes;
    }
    return all;
}

std::vector<QByteArray> FakeUsbDriver::GetBulkWrites(int endpoint) const
{
    ZMutexLocker lock(&mMutex);
    auto it = mBulkOut.find(endpoint & 0xFF);
    return it == mBulkOut.end() ? std::vector<QByteArray>() : it->second;
}

void FakeUsbDriver::ClearBulkWritten()
{
    ZMutexLocker lock(&mMutex);
    mBulkOut.clear();
}

void FakeUsbDriver::FailNextBulkWrite(int endpoint)
{
    ZMutexLocker lock(&mMutex);
    // Calls add up: two of them make the next two writes fail.
    ++mWriteFailures[endpoint & 0xFF];
}

void FakeUsbDriver::SetWriteHandler(WriteHandler handler)
{
    ZMutexLocker lock(&mMutex);
    mWriteHandler = std::move(handler);
}

void FakeUsbDriver::EnableCommandTunnel(int outEndpoint, int inEndpoint)
{
    ZMutexLocker lock(&mMutex);
    mTunnelOut = outEndpoint & 0xFF;
    mTunnelIn = inEndpoint & 0xFF;
    // Forgets an OUT command still waiting for its data, so the next write is read as a command.
    mPendingOut = PendingTunnelOut();
}

void FakeUsbDriver::ForceNextTunnelHeader(int length, int status, int magic)
{
    ZMutexLocker lock(&mMutex);
    mForceHeader = true;
    mForcedLength = length;
    mForcedStatus = status;
    mForcedMagic = magic;
}

// Queues an 8-byte header and then the data as a separate chunk. For 4 bytes of data and status 0
// the header is 68 24 00 00 04 00 00 00. A forced header replaces the magic, length and status
// once; the data chunk stays as it was.
void FakeUsbDriver::PushTunnelReply(int length, int status, const QByteArray& data)
{
    int magic = 0x2468;
    if (mForceHeader) {
        mForceHeader = false;
        length = mForcedLength;
        status = mForcedStatus;
        magic = mForcedMagic;
    }
    QByteArray header;
    Append16(header, magic);
    Append16(header, 0);
    Append16(header, length);
    Append16(header, status);
    const qint64 now = mClock.elapsed();
    std::deque<TimedChunk>& queue = mBulkIn[mTunnelIn];
    queue.push_back(TimedChunk{BulkChunk{header, 0, false, false}, now});
    if (!data.isEmpty())
        queue.push_back(TimedChunk{BulkChunk{data, 0, false, false}, now});
    mChanged.wakeAll();
}

void FakeUsbDriver::HandleTunnelWrite(const QByteArray& bytes)
{
    // Must come before the command check: this write is the payload of the previous command, even
    // if it looks like a command itself.
    if (mPendingOut.active) {
        VendorCall call = mPendingOut.call;
        mPendingOut = PendingTunnelOut();
        call.data = bytes;
        QByteArray reply;
        const bool ok = Answer(call, reply);
        PushTunnelReply(0, ok ? 0 : 1, QByteArray());
        return;
    }
    // Other writes get no reply, though BulkWriteRequest has already recorded them.
    if (bytes.size() != 12 || Read16(bytes, 0) != 0x1357)
        return;
    // Example: 57 13 00 00 C0 10 02 00 00 00 04 00 is an IN request 0x10 with value 2, index 0 and
    // length 4. Bytes 2 and 3 are not looked at.
    VendorCall call;
    call.tunnelled = true;
    call.in = (static_cast<unsigned char>(bytes[4]) & 0x80) != 0;
    call.request = static_cast<unsigned char>(bytes[5]);
    call.value = Read16(bytes, 6);
    call.index = Read16(bytes, 8);
    call.length = Read16(bytes, 10);
    if (call.in) {
        QByteArray reply;
        const bool ok = Answer(call, reply);
        if (!ok) {
            PushTunnelReply(0, 1, QByteArray());
            return;
        }
        // Cut before the header is built, so its length field matches the data that follows.
        reply = reply.left(call.length);
        PushTunnelReply(reply.size(), 0, reply);
        return;
    }
    // The reply is held back until the payload arrives in the next write to this endpoint.
    if (call.length > 0) {
        mPendingOut.active = true;
        mPendingOut.call = call;
        return;
    }
    QByteArray reply;
    const bool ok = Answer(call, reply);
    PushTunnelReply(0, ok ? 0 : 1, QByteArray());
}

void FakeUsbDriver::Unplug()
{
    ZMutexLocker lock(&mMutex);
    mUnplugged = true;
    // Wakes waiting reads so that they see the flag. Chunks still queued are no longer delivered.
    mChanged.wakeAll();
}

bool FakeUsbDriver::IsUnplugged() const
{
    ZMutexLocker lock(&mMutex);
    return mUnplugged;
}
