/*
 * Acts as a Bluetooth sensor without a radio. A host write enters through SendData, is logged and
 * posted to mWorker; there Handle separates commands from acknowledgements, and replies, samples
 * and burst data go back to the event handlers through Dispatch. mConfig scripts the answers and
 * the failures. State that a test reads back is guarded by mMutex and returned as copies, while
 * sent packets and burst progress are handled in posted work without it. The effects of a write
 * therefore show only once the worker has run it.
 */
#include "FakeBLESensor.h"

#include "BLE/IBLEDeviceEvents.h"
#include "Timers/ZHighResolutionTimer.h"
#include "TorvuBLE/TorvuBLEProtocol.h"

using namespace TorvuBLEProtocol;

FakeBLESensor::FakeBLESensor(const Config& config)
    : mConfig(config)
{
    mName = config.mName;
    mInterfaceType = config.mInterfaceType;
    mExpiryTimeout = 5000;
}

FakeBLESensor::~FakeBLESensor()
{
    // Posted work captures this, so the worker is stopped while the members it uses still exist.
    mWorker.Stop();
}

void FakeBLESensor::Post(std::function<void()> work)
{
    mWorker.Post(std::move(work));
}

void FakeBLESensor::Flush()
{
    mWorker.Flush();
}

bool FakeBLESensor::Connect(int timeoutMs)
{
    if (mConfig.mConnectFails || timeoutMs < 0)
        return false;
    // Set on the caller's thread, so a SendData straight after Connect is accepted even if
    // OnConnected has not been dispatched yet.
    mReady = true;
    mConnected = true;
    Post([this] {
        Dispatch([](IBLEDeviceEvents* handler) { handler->OnConnected(); });
    });
    return true;
}

bool FakeBLESensor::Disconnect()
{
    DropLink(0);
    return true;
}

void FakeBLESensor::DropLink(int reason)
{
    // The link state changes in posted work, so IsConnected may still be true just after
    // Disconnect has returned.
    Post([this, reason] {
        mConnected = false;
        mReady = false;
        mLastSeen = Now();
        Dispatch([reason](IBLEDeviceEvents* handler) { handler->OnDisconnected(reason); });
    });
}

bool FakeBLESensor::IsConnected()
{
    return mConnected && mReady;
}

bool FakeBLESensor::EnableNotifications(int charId, bool)
{
    // Only the answer depends on the refused list; nothing is remembered, and deliveries do not
    // check whether notifications were enabled.
    return mConnected && !mConfig.mRefusedNotifications.contains(quint32(charId));
}

bool FakeBLESensor::RecvData(int charId, int)
{
    if (!mConnected)
        return false;
    Post([this, charId] { DeliverLocked(quint32(charId), QByteArray(2, char(0))); });
    return true;
}

bool FakeBLESensor::SendData(int charId, const void* data, int length, bool)
{
    if (!mConnected || !data || length < 0)
        return false;
    // The caller's buffer may be gone when the worker runs, so the bytes are copied here.
    const QByteArray bytes(static_cast<const char*>(data), length);
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // mRefuseWrites turns away that many writes in a row, and these do not count towards
        // mRefuseWriteAt, which refuses a single later one: with 3, two writes pass, the third
        // fails and the following ones pass. A refused write is not logged and gets no reply.
        if (mConfig.mRefuseWrites > 0) {
            --mConfig.mRefuseWrites;
            return false;
        }
        if (mConfig.mRefuseWriteAt > 0 && --mConfig.mRefuseWriteAt == 0)
            return false;
        mWrites.append({quint32(charId), bytes});
    }
    Post([this, charId, bytes] { Handle(quint32(charId), bytes); });
    return true;
}

void FakeBLESensor::Notify(quint32 charId, const QByteArray& bytes)
{
    Post([this, charId, bytes] { DeliverLocked(charId, bytes); });
}

void FakeBLESensor::DeliverLocked(quint32 charId, const QByteArray& bytes)
{
    // Takes no lock, despite the name. The commands below release mMutex before they come here, so
    // a handler may call the accessors that lock it.
    Dispatch([charId, &bytes](IBLEDeviceEvents* handler) {
        handler->OnRecvData(int(charId), bytes.constData(), bytes.size());
    });
}

void FakeBLESensor::SendSamplePacket(int sensorChannel, int sequence, const QByteArray& stream,
                                     bool retry)
{
    // The low five bits number the packet and bit 7 marks a retry: sequence 33 sent as a retry
    // gives 0x81.
    QByteArray packet(1, char((sequence & 31) | (retry ? 0x80 : 0)));
    packet.append(stream);
    Post([this, sensorChannel, sequence, packet] {
        // Kept under its 5-bit number so that HandleAck can send it again; the packet 32 numbers
        // later overwrites it.
        mSentPackets[sensorChannel & 3][sequence & 31] = packet;
        DeliverLocked(CharId(sensorChannel + 1, kIndexSamples), packet);
    });
}

// Splits the values into numbered packets and returns the sequence for the next call. Five values,
// two per packet, from sequence 31 go out as packets 31, 0 and 1, the last with one value, and 34
// is returned. perPacket must be at least 1, or the loop never advances. Numbers in skip are the
// 5-bit ones, 0 to 31.
int FakeBLESensor::StreamValues(int sensorChannel, const QVector<quint16>& values, int perPacket,
                                int firstSequence, const QSet<int>& skip)
{
    int sequence = firstSequence;
    for (int at = 0; at < values.size(); at += perPacket) {
        QByteArray stream;
        for (int i = at; i < qMin(values.size(), at + perPacket); ++i)
            PutU16(stream, values[i]);
        if (skip.contains(sequence & 31)) {
            const QByteArray packet = QByteArray(1, char(sequence & 31)) + stream;
            const int s = sequence & 31;
            // A skipped packet is stored but not delivered. This plays a loss that the host can
            // repair by asking for the packet in an acknowledgement.
            Post([this, sensorChannel, s, packet] { mSentPackets[sensorChannel & 3][s] = packet; });
        } else {
            SendSamplePacket(sensorChannel, sequence, stream);
        }
        ++sequence;
    }
    return sequence;
}

QVector<FakeBLESensor::Written> FakeBLESensor::Writes() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mWrites;
}

QVector<FakeBLESensor::Written> FakeBLESensor::WritesTo(int index) const
{
    QVector<Written> out;
    for (const Written& w : Writes()) {
        if (IndexOf(w.mCharId) == index)
            out.append(w);
    }
    return out;
}

void FakeBLESensor::ReportAccessoryPort(bool active)
{
    QByteArray message(1, char(kMsgAccessory));
    message.append(char(active ? 1 : 0));
    Notify(CharId(0, kIndexEvents), message);
}

void FakeBLESensor::SetAccessoryType(int type)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mConfig.mAccessoryType = type;
}

QVector<QByteArray> FakeBLESensor::AccessoryFrames() const
{
    return Commands(XFER_ACCESSORY_CMD);
}

// Searches the command writes of all channels together. The code byte is cut off, so index 0 of a
// result is the first payload byte.
QVector<QByteArray> FakeBLESensor::Commands(int code) const
{
    QVector<QByteArray> out;
    for (const Written& w : WritesTo(kIndexCommand)) {
        if (!w.mBytes.isEmpty() && quint8(w.mBytes.at(0)) == code)
            out.append(w.mBytes.mid(1));
    }
    return out;
}

void FakeBLESensor::ClearWrites()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mWrites.clear();
    mProbeWrites.clear();
}

QVector<QByteArray> FakeBLESensor::ProbeWrites() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mProbeWrites;
}

QByteArray FakeBLESensor::BurstWritten() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mBurstBuffer;
}

int FakeBLESensor::BurstPasses() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mBurstPasses;
}

FakeBLESensor::ChannelSetup FakeBLESensor::Setup(int sensorChannel) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mSetup[sensorChannel & 3];
}

bool FakeBLESensor::IsSampling() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mSampling;
}

void FakeBLESensor::Handle(quint32 charId, const QByteArray& bytes)
{
    const int index = IndexOf(charId);
    const int channel = ChannelOf(charId);
    if (index == kIndexCommand && !bytes.isEmpty())
        HandleCommand(channel, quint8(bytes.at(0)), bytes.mid(1));
    else if (index == kIndexAck && channel >= 1 && channel <= 4)
        HandleAck(channel, bytes);
}

void FakeBLESensor::HandleAck(int channel, const QByteArray& bytes)
{
    if (bytes.size() < 5 || !mConfig.mResendOnAck)
        return;
    const quint32 mask = GetU32(reinterpret_cast<const quint8*>(bytes.constData()));
    for (int s = 0; s < 32; ++s) {
        const QByteArray& sent = mSentPackets[channel - 1][s];
        // Bit s of the mask asks for packet s: a mask of 5 resends packets 0 and 2, if they were
        // ever stored. Numbers not yet used are empty and are passed over.
        if ((mask & (1u << s)) && !sent.isEmpty()) {
            // The retry bit is set on a copy; the stored packet keeps the header it was first sent
            // with.
            QByteArray retry = sent;
            retry[0] = char(quint8(retry.at(0)) | 0x80);
            DeliverLocked(CharId(channel, kIndexSamples), retry);
        }
    }
}

void FakeBLESensor::Respond(int channel, int code, int status, const QByteArray& payload)
{
    QByteArray message;
    message.append(char(kMsgResponse));
    message.append(char(status));
    message.append(char(code));
    message.append(payload);
    DeliverLocked(CharId(channel, kIndexEvents), message);
}

// Sends the packets whose bits are set in mask, each with its number so that the host can place
// it. START_BURST_XFER calls this with the dropped packets masked out, and BURST_DATA_DONE with
// just those.
void FakeBLESensor::SendBurstRead(quint32 mask)
{
    const QByteArray& data = mConfig.mBurstReadData;
    const int packets = BurstPacketCount(mBurstSize, mBurstPacket);
    for (int k = 0; k < packets; ++k) {
        if (!(mask & (1u << k)))
            continue;
        QByteArray message;
        message.append(char(kMsgBurstData));
        message.append(char(k));
        QByteArray part = data.mid(k * mBurstPacket, mBurstPacket);
        // Fills a short last packet up to full size with 0xEE, so that a host which does not cut
        // the data at the announced size shows the filler in its result.
        if (k == packets - 1 && mConfig.mBurstReadOversizeLast)
            part.append(QByteArray(mBurstPacket - part.size(), char(0xEE)));
        message.append(part);
        DeliverLocked(CharId(0, kIndexEvents), message);
    }
    // A status message closes each pass, even one that sent no packet. On reads its mask and
    // checksum fields are both zero.
    QByteArray status;
    status.append(char(kMsgBurstStatus));
    PutU32(status, 0);
    PutU16(status, 0);
    DeliverLocked(CharId(0, kIndexEvents), status);
}

// Packs values as differences from the one before, the first as a difference from 0. Zero
// differences are counted and written as runs; the others take one to three bytes, or share a byte
// in pairs, with the top bits of the first byte telling the forms apart.
QByteArray FakeBLESensor::CompressValues(const QVector<quint16>& values)
{
    QByteArray out;
    qint32 prev = 0;
    int zeros = 0;
    auto flushZeros = [&] {
        while (zeros > 0) {
            // A run byte holds 1 to 15, so 20 equal values in a row become 0F 05.
            const int run = qMin(zeros, 15);
            out.append(char(run));
            zeros -= run;
        }
    };
    for (int i = 0; i < values.size(); ++i) {
        // The difference is taken modulo 65536 and read as signed, so a step from 0 to 65535 is -1
        // and stays in the one-byte form.
        const qint32 d = qint16(quint16(values[i] - quint16(prev)));
        if (d == 0) {
            ++zeros;
            continue;
        }
        // Zeros counted so far stand before this value in the stream, so they must be written
        // first.
        flushZeros();
        if (i + 1 < values.size() && d >= -4 && d <= 3) {
            const qint32 d2 = qint16(quint16(values[i + 1] - quint16(prev + d)));
            // Two small steps share a byte: from 10 to 12 and then 11, the steps 2 and -1 give
            // 0xC0 | 0x10 | 0x07, 0xD7. A second step of zero is left out of the pair so that it
            // can start a run.
            if (d2 >= -4 && d2 <= 3 && d2 != 0) {
                out.append(char(0xC0 | (d & 7) << 3 | (d2 & 7)));
                prev += d + d2;
                // The second value of the pair is already written, so the loop must step over it.
                ++i;
                continue;
            }
        }
        // Five bits of two's complement fit in the one byte: -5 becomes 0xBB.
        if (d >= -16 && d <= 15) {
            out.append(char(0xA0 | (d & 31)));
        } else if (d >= -4096 && d <= 4095) {
            // Thirteen bits, the low five first: 100 is 84 03, since 100 & 31 is 4 and 100 >> 5 is
            // 3.
            out.append(char(0x80 | (d & 31)));
            out.append(char((d >> 5) & 0xFF));
        } else {
            // Larger steps add a third byte for the bits from 13 up: 5000 is 68 9C 00.
            out.append(char(0x60 | (d & 31)));
            out.append(char((d >> 5) & 0xFF));
            out.append(char((d >> 13) & 0xFF));
        }
        prev += d;
    }
    // Zeros at the end of the values have no later step to flush them.
    flushZeros();
    return out;
}

// Streams the configured pattern of one channel, counted from 0, with sequence numbers that start
// again at 0. A channel without a pattern sends nothing, not even the closing packet.
void FakeBLESensor::StreamPattern(int c)
{
    const QVector<quint16>& values = mConfig.mSamplePattern[c];
    if (values.isEmpty())
        return;
    QByteArray stream;
    if (mCompressed[c]) {
        stream = CompressValues(values);
    } else {
        for (quint16 v : values)
            PutU16(stream, v);
    }
    const int per = qMax(1, mConfig.mStreamBytesPerPacket);
    QVector<QByteArray> packets;
    // The cut is by bytes, not values, so with an odd packet size a 16-bit value can straddle two
    // packets.
    for (int at = 0; at < stream.size(); at += per)
        packets.append(QByteArray(1, char(packets.size() & 31)) + stream.mid(at, per));
    if (mConfig.mSwapPairs) {
        // Swapping after numbering makes packets arrive out of order with their numbers intact: 0
        // 1 2 is sent as 1 0 2, an odd last packet staying in place.
        for (int k = 0; k + 1 < packets.size(); k += 2)
            std::swap(packets[k], packets[k + 1]);
    }
    for (const QByteArray& packet : packets) {
        const int s = quint8(packet.at(0)) & 31;
        mSentPackets[c][s] = packet;
        // A dropped packet has been stored just above, so it can still be resent. Numbers repeat
        // after 32 packets, so dropping 0 also drops the 33rd.
        if (!mConfig.mDropSequences.contains(s))
            DeliverLocked(CharId(c + 1, kIndexSamples), packet);
    }
    // An empty packet asks for the acknowledgement that closes the stream.
    DeliverLocked(CharId(c + 1, kIndexSamples), QByteArray(1, char(packets.size() & 31)));
}

void FakeBLESensor::HandleCommand(int channel, int code, const QByteArray& payload)
{
    const quint8* p = reinterpret_cast<const quint8*>(payload.constData());
    QByteArray reply;
    int status = 0;
    ++mCommandCount;
    // With a limit of 3, three commands are handled and the fourth drops the link without an
    // answer. A negative limit turns this off.
    if (mConfig.mDropLinkAfterCommands >= 0 && mCommandCount > mConfig.mDropLinkAfterCommands) {
        if (mConnected) {
            mConnected = false;
            mReady = false;
            Dispatch([](IBLEDeviceEvents* handler) { handler->OnDisconnected(-1); });
        }
        return;
    }
    // The test's own handler is asked first; a command it accepts never reaches the silent, error
    // and memory rules below.
    if (mConfig.mHandler && mConfig.mHandler(channel, code, payload, reply, status)) {
        Respond(channel, code, status, reply);
        return;
    }
    // The host gets no answer, yet the command is still in Writes(), because SendData logged it
    // before posting.
    if (mConfig.mSilentCommands.contains(code))
        return;
    if (mConfig.mErrorCommands.contains(code)) {
        Respond(channel, code, 5, QByteArray());
        return;
    }
    if (mConfig.mDeviceMemory && HandleMemoryCommand(channel, code, payload))
        return;
    switch (code) {
    case GET_USB_BLE_INFO:
        reply.append(char(mConfig.mAlsoConnectedOverBle ? 1 : 0));
        reply.append(char(mConfig.mSerialNumber & 0xFF));
        // The serial number goes out as three bytes, low byte first: 0x123456 is sent as 56 34 12.
        reply.append(char((mConfig.mSerialNumber >> 8) & 0xFF));
        reply.append(char((mConfig.mSerialNumber >> 16) & 0xFF));
        if (mConfig.mExtendedInfo) {
            reply.append(char(mConfig.mMaxRecvPacket));
            reply.append(char(mConfig.mMaxSendPacket));
            PutU16(reply, quint32(mConfig.mConnInterval));
            PutU16(reply, quint32(mConfig.mHeap));
        }
        break;
    case READ_DEVICE_NAME:
        // Bit 0 of the first payload byte picks one of two names; without a payload it is the
        // first, which is also the one WRITE_DEVICE_NAME replaces.
        reply = mConfig.mDeviceNames[payload.isEmpty() ? 0 : (p[0] & 1)];
        reply.append(char(0));
        break;
    case WRITE_DEVICE_NAME:
        mConfig.mDeviceNames[0] = payload;
        break;
    case GET_FIRMWARE_VERSION:
        reply.append(char(mConfig.mFirmwareMajor));
        reply.append(char(mConfig.mFirmwareMinor));
        reply.append(mConfig.mFirmwareText);
        reply.append(char(0));
        break;
    case GET_FW_GENERATION:
        reply.append(char(mConfig.mFirmwareGeneration));
        break;
    case REQUEST_SENSOR_ID: {
        QByteArray message(1, char(kMsgSensorIds));
        for (quint16 id : mConfig.mSensorIds[(channel - 1) & 3])
            PutU16(message, id);
        // The ids travel in a message of their own after the response. Returning here keeps the
        // common Respond at the end from answering twice.
        Respond(channel, code, 0, QByteArray());
        DeliverLocked(CharId(channel, kIndexEvents), message);
        return;
    }
    case REQUEST_BATTERY_INFO: {
        QByteArray message(1, char(kMsgBattery));
        PutU16(message, quint32(mConfig.mBatteryValue1));
        PutU16(message, quint32(mConfig.mBatteryPercent));
        message.append(char(mConfig.mBatteryFlags));
        Respond(channel, code, 0, QByteArray());
        DeliverLocked(CharId(0, kIndexEvents), message);
        return;
    }
    case START_BURST_XFER: {
        if (payload.size() < 4)
            return;
        // Payload: direction (1 means the device sends), two bytes of size, then the data bytes
        // per packet. A new transfer also clears the pass count, so the drop mask applies again.
        mBurstRead = p[0] == 1;
        mBurstSize = GetU16(p + 1);
        mBurstPacket = p[3];
        mBurstReceived = 0;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mBurstPasses = 0;
            mBurstBuffer = QByteArray(mBurstSize, char(0));
        }
        Respond(channel, code, 0, QByteArray());
        // The response goes out before the data. Packets in the drop mask are held back until the
        // host sends BURST_DATA_DONE.
        if (mBurstRead)
            SendBurstRead(BurstFullMask(BurstPacketCount(mBurstSize, mBurstPacket))
                          & ~mConfig.mBurstReadDropMask);
        return;
    }
    case WRITE_BURST_DATA: {
        if (payload.isEmpty())
            return;
        const int k = p[0] & 31;
        int passes;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            passes = mBurstPasses;
        }
        // Losses are played only before the first BURST_DATA_DONE, so packets that the host
        // repeats afterwards get through. Burst data is never answered one by one.
        if (passes == 0 && (mConfig.mBurstDropMask & (1u << k)))
            return;
        std::lock_guard<std::mutex> lock(mMutex);
        const QByteArray data = payload.mid(1);
        // Packet k lands at k times the packet size: with 20 bytes per packet, packet 2 fills
        // bytes 40 to 59. Bytes past the announced size are ignored.
        for (int i = 0; i < data.size() && k * mBurstPacket + i < mBurstBuffer.size(); ++i)
            mBurstBuffer[k * mBurstPacket + i] = data.at(i);
        mBurstReceived |= 1u << k;
        return;
    }
    case BURST_DATA_DONE: {
        if (mBurstRead) {
            SendBurstRead(mConfig.mBurstReadDropMask);
            return;
        }
        QByteArray message(1, char(kMsgBurstStatus));
        quint16 checksum;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            ++mBurstPasses;
            // Taken over the whole buffer, in which packets that never came still count as zeros.
            checksum = BurstChecksum(mBurstBuffer.constData(), mBurstBuffer.size());
        }
        const quint32 full = BurstFullMask(BurstPacketCount(mBurstSize, mBurstPacket));
        // Reports the packets still missing: with a full mask of 7 and packets 0 and 2 received
        // (5), the mask sent is 2.
        PutU32(message, full & ~mBurstReceived);
        // Flipping one bit is enough to make the value differ from the true checksum.
        PutU16(message, quint32(mConfig.mBurstBadChecksum ? checksum ^ 1 : checksum));
        DeliverLocked(CharId(0, kIndexEvents), message);
        return;
    }
    case SEND_SYNC_EVTS: {
        Respond(channel, code, 0, QByteArray());
        // Stamps are computed only when no list is configured. With an empty list and a negative
        // offset, the response is all the host gets.
        if (mConfig.mSyncStamps.isEmpty() && mConfig.mSyncOffsetMs >= 0) {
            for (int i = 0; i < mConfig.mSyncEventCount; ++i) {
                // Stamps in 0.1 ms of a clock that runs the offset ahead.
                const qint64 now = qint64(ZHighResolutionTimer::GetCurrentTimeInMs() + 0.5);
                QByteArray message(1, char(kMsgSync));
                // This byte is 1 while more events follow and 0 on the last, so three events carry
                // 1, 1, 0.
                message.append(char(i + 1 < mConfig.mSyncEventCount ? 1 : 0));
                // The host reads the stamp modulo its 11-bit millisecond clock.
                PutU32(message, quint32(((now + mConfig.mSyncOffsetMs) & 0x7FF) * 100 + 50));
                DeliverLocked(CharId(0, kIndexEvents), message);
            }
            return;
        }
        for (int i = 0; i < mConfig.mSyncStamps.size(); ++i) {
            QByteArray message(1, char(kMsgSync));
            message.append(char(i + 1 < mConfig.mSyncStamps.size() ? 1 : 0));
            PutU32(message, mConfig.mSyncStamps[i]);
            DeliverLocked(CharId(0, kIndexEvents), message);
        }
        return;
    }
    case SET_COMPRESSION:
        if (channel >= 1 && channel <= 4 && payload.size() >= 2) {
            // StreamPattern reads this copy in posted work without the lock; the one in mSetup is
            // what Setup() returns to a test.
            mCompressed[channel - 1] = p[0] != 0;
            std::lock_guard<std::mutex> lock(mMutex);
            mSetup[channel - 1].mCompressed = p[0] != 0;
            mSetup[channel - 1].mShift = p[1];
        }
        break;
    case SET_SAMPLE_PERIOD:
        if (channel >= 1 && channel <= 4 && payload.size() >= 5) {
            std::lock_guard<std::mutex> lock(mMutex);
            mSetup[channel - 1].mPeriodUs = GetU32(p);
            mSetup[channel - 1].mSampleSize = p[4];
        }
        break;
    case SET_TRIGGER_MODE:
        if (channel >= 1 && channel <= 4 && payload.size() >= 2) {
            std::lock_guard<std::mutex> lock(mMutex);
            mSetup[channel - 1].mTriggerMode = GetU16(p);
        }
        break;
    case STOP_SAMPLING: {
        std::lock_guard<std::mutex> lock(mMutex);
        mSampling = false;
        break;
    }
    case START_SAMPLING:
        {
            // The lock ends before the response and the samples go out, because their handlers may
            // call IsSampling or Setup, which take it.
            std::lock_guard<std::mutex> lock(mMutex);
            mSampling = true;
        }
        Respond(channel, code, 0, QByteArray());
        // The four channels stream one after another, each complete with its closing packet before
        // the next begins.
        for (int c = 0; c < 4; ++c) {
            StreamPattern(c);
            int triggerMode = 0;
            {
                std::lock_guard<std::mutex> lock(mMutex);
                triggerMode = mSetup[c].mTriggerMode;
            }
            // A channel armed for a burst streams only the burst, then ends it.
            if (triggerMode != 0 && !mConfig.mSamplePattern[c].isEmpty())
                DeliverLocked(CharId(c + 1, kIndexEvents), QByteArray(1, char(kMsgBurstEnd)));
        }
        return;
    case READ_ONE_SAMPLE:
        reply = mConfig.mOneSample;
        break;
    case XFER_TRL_SPI_DATA:
        if (payload.isEmpty())
            return;
        // The first payload byte is how many bytes to read back; the rest is what is sent to the
        // chip.
        reply = HandleSpi(channel - 1, p[0], payload.mid(1));
        break;
    case SET_RANGE:
        if (channel >= 1 && channel <= 4 && payload.size() >= 3) {
            std::lock_guard<std::mutex> lock(mMutex);
            mRanges[channel - 1].append(p[2]);
        }
        break;
    case READ_NVR: {
        const int id = payload.isEmpty() ? -1 : p[0];
        const int count = payload.size() >= 2 ? p[1] : 0;
        std::unique_lock<std::mutex> lock(mMutex);
        // The record is cut to the requested count but not padded. A missing one reads as zeros,
        // or fails with status 5 if configured so.
        if (mConfig.mRecords.contains(id)) {
            reply = mConfig.mRecords.value(id).left(count);
        } else if (mConfig.mMissingRecordsFail) {
            // Released by hand because Respond runs the event handlers, which may lock the same
            // mutex through an accessor such as Record.
            lock.unlock();
            Respond(channel, code, 5, QByteArray());
            return;
        } else {
            reply = QByteArray(count, char(0));
        }
        break;
    }
    case WRITE_NVR:
        if (!payload.isEmpty()) {
            std::lock_guard<std::mutex> lock(mMutex);
            // Written into the configuration itself, so a later READ_NVR or Record() returns the
            // new bytes.
            mConfig.mRecords[p[0]] = payload.mid(1);
        }
        break;
    case DELETE_NVR:
        if (!payload.isEmpty()) {
            std::lock_guard<std::mutex> lock(mMutex);
            mConfig.mRecords.remove(p[0]);
        }
        break;
    case LOG_STATUS:
        // Tests for null rather than empty, so a test can configure a response without any
        // payload.
        if (!mConfig.mLogStatusReply.isNull()) {
            reply = mConfig.mLogStatusReply;
            break;
        }
        reply.append(char(1));
        reply.append(char(0x10));
        reply.append(char(0x00));
        reply.append(char(0x00));
        PutU16(reply, 64);
        break;
    case SET_ACCESSORY_PORT:
        if (mConfig.mAccessoryPortReply >= 0)
            reply.append(char(mConfig.mAccessoryPortReply));
        break;
    case XFER_ACCESSORY_CMD:
        // Accessory commands are echoed. When the first byte is 0xA5, the second is replaced by
        // the accessory type, under the lock because SetAccessoryType may change it from the
        // test's thread.
        reply = payload;
        if (reply.size() >= 2 && p[0] == 0xA5) {
            std::lock_guard<std::mutex> lock(mMutex);
            reply[1] = char(mConfig.mAccessoryType);
        }
        break;
    case RW_CO2_RAW_CMD: {
        if (payload.isEmpty())
            return;
        const int op = p[0];
        if (op == 0) {
            std::lock_guard<std::mutex> lock(mMutex);
            mProbeWrites.append(payload.mid(1));
        } else if (op == 1) {
            const int count = payload.size() >= 2 ? p[1] : 0;
            // Scripted replies are used up in order, each cut to the requested count; once they
            // run out, the response has no payload.
            if (mProbeReadIndex < mConfig.mProbeReplies.size())
                reply = mConfig.mProbeReplies[mProbeReadIndex++].left(count);
        } else if (op == 9) {
            PutFloat(reply, 1013.25);
        }
        break;
    }
    case ERASE_FLASH:
        if (payload.size() >= 4) {
            std::lock_guard<std::mutex> lock(mMutex);
            // The short form with four bytes only logs the address; RadioFlash and EraseAreas
            // change only when length and area are given too.
            mErasedFlash.append(GetU32(p));
            // The radio flash: an erased range reads 0xFF.
            if (payload.size() >= 7) {
                const int address = int(GetU32(p));
                const int length = GetU16(p + 4);
                mEraseAreas.append(p[6]);
                // Grows the image to reach the end of the range. Erasing 50 bytes at 100 in an
                // empty image gives 150 bytes, the first 100 zero and the rest 0xFF.
                if (mRadioFlash.size() < address + length)
                    mRadioFlash.append(QByteArray(address + length - mRadioFlash.size(), '\0'));
                mRadioFlash.replace(address, length, QByteArray(length, '\xFF'));
            }
        }
        break;
    case XFER_BURST_RAM:
        // A copy of the burst RAM into the program flash (area 1).
        if (payload.size() >= 7 && p[0] == 1) {
            std::lock_guard<std::mutex> lock(mMutex);
            const int address = int(GetU32(p + 1));
            const QByteArray data = mBurstBuffer.left(GetU16(p + 5));
            // Logs the data as requested, before the AND below, so FlashWrites and RadioFlash
            // differ where the range was not erased.
            mFlashWrites.append({quint32(address), data});
            // Programming clears bits only: a range never erased stays 0.
            if (mRadioFlash.size() < address + data.size())
                mRadioFlash.append(QByteArray(address + data.size() - mRadioFlash.size(), '\0'));
            // Over erased flash 0xFF & 0x5A stores 0x5A; over a byte of 0 the result stays 0, so a
            // missing erase shows up in RadioFlash.
            for (int i = 0; i < data.size(); ++i)
                mRadioFlash[address + i] = char(mRadioFlash[address + i] & data[i]);
        }
        break;
    case DO_FIRMWARE_UPGRADE:
        if (payload.size() >= 4) {
            std::lock_guard<std::mutex> lock(mMutex);
            mInstalls.append(GetU32(p));
        }
        break;
    // A command without a case is still answered, with status 0 and no payload.
    default:
        break;
    }
    Respond(channel, code, status, reply);
}

// Answers one SPI exchange with at most inLength bytes. The memory model goes first when it is
// enabled; otherwise the first byte sent picks a canned reply, and a read that sends nothing gets
// the configured sample.
QByteArray FakeBLESensor::HandleSpi(int c, int inLength, const QByteArray& out)
{
    c &= 3;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!out.isEmpty())
            mSpiWrites[c].append(out);
        // The memory model sees the bytes before pending data is looked at. What does not fit in
        // one reply waits for the next: 30 pending bytes read 20 at a time come as 20, then 10.
        if (mConfig.mDeviceMemory && (HandleSpiMemory(c, out) || !mSpiPending[c].isEmpty())) {
            const QByteArray reply = mSpiPending[c].left(inLength);
            mSpiPending[c].remove(0, reply.size());
            return reply;
        }
    }
    QByteArray reply;
    if (out.isEmpty()) {
        reply = mConfig.mSpiSample;
    } else {
        switch (quint8(out.at(0))) {
        case 0x0B:
            // The trigger index sits behind six filler bytes and is followed by two more.
            reply = QByteArray(6, char(0));
            PutU32(reply, mConfig.mSpiTriggerIndex);
            reply.append(QByteArray(2, char(0)));
            break;
        case 0x0C: {
            // The reply holds the negated and the plain length.
            const int length = mConfig.mSpiBurstLength;
            if (length >= 0) {
                // A length of 10 is sent as 0xFFF6 and then 0x000A. A negative configured length
                // gives an empty reply.
                PutU16(reply, quint32(-length) & 0xFFFF);
                PutU16(reply, quint32(length));
            }
            break;
        }
        case 0x40:
            reply = mConfig.mSpiValidity;
            break;
        default:
            break;
        }
    }
    return reply.left(inLength);
}

QVector<QByteArray> FakeBLESensor::SpiWrites(int sensorChannel) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mSpiWrites[sensorChannel & 3];
}

// Collects the first two payload bytes of each START_SAMPLING in the log; shorter payloads are
// left out, and ClearWrites resets the result.
QVector<quint16> FakeBLESensor::StartWords() const
{
    QVector<quint16> words;
    for (const QByteArray& payload : Commands(START_SAMPLING)) {
        if (payload.size() >= 2)
            words.append(GetU16(reinterpret_cast<const quint8*>(payload.constData())));
    }
    return words;
}

QVector<int> FakeBLESensor::Ranges(int sensorChannel) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mRanges[sensorChannel & 3];
}

// Gives an empty array for an id without a record, even where READ_NVR would answer with zeros.
QByteArray FakeBLESensor::Record(int id) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mConfig.mRecords.value(id);
}

QVector<quint32> FakeBLESensor::ErasedFlash() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mErasedFlash;
}

QByteArray FakeBLESensor::RadioFlash() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mRadioFlash;
}

// Can hold fewer entries than ErasedFlash, since an erase without length and area adds none here.
QVector<int> FakeBLESensor::EraseAreas() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mEraseAreas;
}

QVector<quint32> FakeBLESensor::Installs() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mInstalls;
}

QVector<QPair<quint32, QByteArray>> FakeBLESensor::FlashWrites() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mFlashWrites;
}
