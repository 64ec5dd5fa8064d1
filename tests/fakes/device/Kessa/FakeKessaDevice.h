#pragma once

#include "PtyDevice.h"

class FakeUsbDriver;

#include <QByteArray>
#include <QString>

#include <mutex>

// A Kessa interface on a pseudo-terminal. It starts in ROM, where it answers
// identification at 19200 baud and accepts downloads; each execute moves it
// on (ROM, patch, RAM firmware). The patch answers at the speed its byte 35
// selects (3: 125000, 25: 19200) and so does the RAM firmware. The same
// device can sit behind the maker's USB-to-serial adapter instead (a fake
// USB transport carrying the line).
class FakeKessaDevice
{
public:
    enum State { Rom, Patch, Ram };

    FakeKessaDevice();
    ~FakeKessaDevice();

    QString PortName() const { return mPty.PortName(); }
    PtyDevice& Pty() { return mPty; }
    // Plays the device behind an adapter on this transport: bytes written to
    // bulk endpoint 2 arrive here, replies are queued on endpoint 0x82, and
    // the line speed follows the adapter's rate and divisor requests.
    void AttachToAdapter(FakeUsbDriver& usb);

    // The device's answer to bytes arriving at a line speed.
    QByteArray Respond(const QByteArray& bytes, int lineSpeed);

    void SetState(State state, int speed = 19200);
    State GetState() const;
    // The identification text sent in a state, padded to 31 bytes unless
    // given shorter.
    void SetReply(State state, const QByteArray& reply);
    void SetSilent(bool silent);
    // The next download block is echoed with a wrong checksum.
    void CorruptNextEcho();

    // What was downloaded at address 512 onwards, per state it arrived in.
    QByteArray Downloaded(State state) const;
    QByteArray Commands() const;  // bytes of the RAM firmware's run commands
    int GetIdentifyCount() const;

private:
    int CurrentSpeed() const;

    PtyDevice mPty;
    mutable std::mutex mMutex;
    QByteArray mIn;
    State mState = Rom;
    int mSpeed = 19200;
    QByteArray mReply[3];
    QByteArray mDownloaded[3];
    QByteArray mCommands;
    bool mSilent = false;
    bool mCorrupt = false;
    int mIdentifies = 0;
    int mAdapterSpeed = 0;
};
