// Notification dispatch, device events and the sample streams.
#include "TorvuBLE/TorvuBLEDriver.h"

#include <QDebug>
#include "Threads/ZMutex.h"
#include <cstring>

#include "Timers/ZHighResolutionTimer.h"
#include "TorvuBLE/TorvuBLESensorInfo.h"

using namespace TorvuBLEProtocol;


// Sorts a notification by the index and channel packed in its id, then by the code in its first
// byte. Responses, sync messages and samples are handled before the event handler check because
// they change driver state even when no handler is set.
void TorvuBLEDriver::OnRecvData(int charId, const void* data, int length)
{
    const quint32 id = quint32(charId);
    if (!data || length <= 0 || !IsProtocolCharId(id))
        return;
    const quint8* b = static_cast<const quint8*>(data);
    const int n = IndexOf(id);
    const int c = ChannelOf(id);
    const quint8 code = b[0];

    // Each message is read only when it holds its whole layout.
    if (n == kIndexEvents && code == kMsgBurstData) {
        if (length >= 3)
            OnRecvBurstData(b, length);
        return;
    }
    if (n == kIndexEvents && code == kMsgBurstStatus) {
        if (length >= 7)
            OnRecvBurstStatus(b, length);
        return;
    }
    if (n == kIndexEvents && code == kMsgResponse) {
        OnRecvResponse(b, length);
        return;
    }
    if (n == kIndexEvents && code == kMsgSync && length >= 3) {
        if (length >= 6)
            OnRecvSync(b, length);
        return;
    }
    // Channels 1 to 4 on the wire become sensor slots 0 to 3 here, and AckSampleData adds the 1
    // back.
    if (n == kIndexSamples && c >= 1 && c <= 4) {
        OnRecvSampleData(c - 1, data, length);
        return;
    }
    if (n == kIndexEvents && length >= 5 && c >= 1 && c <= 4 && code == kMsgBurstBegin) {
        OnRecvBurstBegin(c - 1, GetU32(b + 1));
        return;
    }
    if (n == kIndexEvents && c >= 1 && c <= 4 && code == kMsgBurstEnd) {
        OnRecvBurstEnd(c - 1);
        return;
    }
    ITorvuBLEDriverEvents* sink = mEventHandler;
    if (!sink || n != kIndexEvents)
        return;
    if (length >= 3 && c != 0 && code == kMsgSensorIds) {
        sink->OnRecvSensorID(0, GetU16(b + 1));
        if (length >= 5) {
            // With length 9 the bound is 4, so i runs from 1 to 3 and the last read takes bytes 7
            // and 8. An odd byte left over is ignored.
            for (int i = 1; i < (length - 1) / 2; ++i)
                sink->OnRecvSensorID(i, GetU16(b + 2 * i + 1));
        }
        return;
    }
    if (length >= 3 && c == 0 && code == kMsgBattery) {
        if (length >= 6)
            sink->OnRecvBatteryInfo(GetU16(b + 1), GetU16(b + 3), (b[5] & 2) != 0,
                                    (b[5] & 1) != 0, (b[5] & 4) != 0);
        return;
    }
    // The cases below read b[1], so a message holding the code byte alone stops here.
    if (length < 2)
        return;
    switch (code) {
    case kMsgAccessory:
        sink->OnAccessoryDetected(b[1] != 0);
        break;
    case kMsgError:
        sink->OnError(0, b[1]);
        break;
    case kMsgTorvucode:
        if (length >= 3)
            sink->OnTorvucodeEvent(b[1], b[2]);
        break;
    case kMsgMeltTemp:
        sink->OnMeltTempEvent(b[1]);
        break;
    case kMsgGeiger:
        sink->OnGMEvent(b[1]);
        break;
    case kMsgOverload:
        sink->OnOverload();
        break;
    default:
        break;
    }
}

void TorvuBLEDriver::OnRecvResponse(const quint8* data, int length)
{
    Response response;
    if (!ParseResponse(data, length, response))
        return;
    // A reply whose echo is not the expected command is dropped, so a late one can't overwrite the
    // current answer. The fields are filled under the lock and before the wake, so a woken thread
    // that takes the mutex finds them complete.
    ZMutexLocker lock(&mRespMutex);
    if (response.mEcho != mExpectedCmd)
        return;
    mRespStatus = response.mStatus;
    mRespLength = response.mLength;
    std::memcpy(mRespData, response.mData, size_t(response.mLength));
    mRespCondition.wakeOne();
}

void TorvuBLEDriver::OnRecvSampleData(int channel, const void* data, int length)
{
    if (channel < 0 || channel > 3 || !mSensorInfo[channel])
        return;
    int sequence = 0;
    quint32 mask = 0;
    // ReceivePacket sets sequence and mask only when it returns true; otherwise there is nothing
    // to acknowledge yet.
    if (mSensorInfo[channel]->ReceivePacket(static_cast<const quint8*>(data), length, sequence,
                                            mask))
        AckSampleData(channel, sequence, mask);
}

bool TorvuBLEDriver::AckSampleData(int channel, int sequence, quint32 mask)
{
    const QByteArray ack = BuildAck(sequence, mask);
    return SendData(channel + 1, kIndexAck, ack.constData(), ack.size(), false);
}

void TorvuBLEDriver::OnRecvBurstBegin(int channel, quint32 size)
{
    TorvuBLESensorInfo* info = mSensorInfo[channel];
    if (!info)
        return;
    {
        // Samples queued before the burst are dropped under the queue's mutex. The lock ends
        // before the event is raised, so a handler that reads samples at once doesn't meet a mutex
        // this thread still holds.
        ZMutexLocker lock(&info->mMutex);
        info->mBurstSize = qint32(size);
        info->mData.clear();
    }
    if (mEventHandler)
        mEventHandler->OnBurstBegin(channel, int(size));
}

void TorvuBLEDriver::OnRecvBurstEnd(int channel)
{
    // Set before the event is raised, because in trigger mode ReadSampleData gives nothing until
    // this flag is true.
    if (mSensorInfo[channel])
        mSensorInfo[channel]->mBurstComplete = true;
    if (mEventHandler)
        mEventHandler->OnBurstEnd(channel);
}

void TorvuBLEDriver::ReadSampleData(int channel, void* buffer, int maxLength, int recordSize,
                                    int& count)
{
    // Cleared first, so a bad channel or an empty slot reads as no data.
    count = 0;
    if (channel < 0 || channel > 3 || !mSensorInfo[channel])
        return;
    mSensorInfo[channel]->ReadSampleData(buffer, maxLength, recordSize, count);
}

// Offered with TorvuBLEDriver's interface; only the tests ask for it.
int TorvuBLEDriver::GetSampleDataCount(int channel)
{
    if (channel < 0 || channel > 3 || !mSensorInfo[channel])
        return 0;
    return mSensorInfo[channel]->GetSampleDataCount();
}

// Widens the running maximum and minimum by one offset. The stamp takes bytes 2 to 5, which the
// length check of 6 in OnRecvData covers. A zero in byte 1 closes the run and makes the maximum
// the result.
void TorvuBLEDriver::OnRecvSync(const quint8* data, int)
{
    const int offset = SyncOffset(GetU32(data + 2), ZHighResolutionTimer::GetCurrentTimeInMs());
    mSyncMaxOffset = qMax(mSyncMaxOffset, offset);
    mSyncMinOffset = qMin(mSyncMinOffset, offset);
    if (data[1] == 0) {
        mSyncResult = mSyncMaxOffset;
        if (mEventHandler)
            mEventHandler->OnSyncDone();
    }
}
