/*
 * Plays a Bluetooth module and its link's pairing table behind a fake USB driver. The constructor
 * registers the request handlers; each takes the mutex, passes the failure counter in Gate and
 * then works on the shared state. Bytes written to the FIFO are gathered into command lines, or
 * into frames once BCSP mode is on, and answers collect in mOutput until a FIFO read takes them.
 * Tests prepare and inspect the same state through locking accessors, so the private helpers
 * expect the mutex to be held already.
 */
#include "Firmware/FakeIwrapModule.h"

#include "Threads/ZMutex.h"

namespace {

constexpr int kRequest = 251;
constexpr int kFifo = 0x1400;
constexpr int kParity = 0x2700;
constexpr int kIap = 0x2800;
constexpr int kUartRate = 0x2F00;
constexpr int kSlots = 0x3000;
constexpr int kStats = 0x3100;

const unsigned char kLinkMessages[4][4] = {
        {0xDA, 0xDC, 0xED, 0xED},
        {0xAC, 0xAF, 0xEF, 0xEE},
        {0xAD, 0xEF, 0xAC, 0xED},
        {0xDE, 0xAD, 0xD0, 0xD0},
};

// Stores the low byte first and drops bits above 16: 0xB7E5 becomes E5 B7.
void PutLE16(QByteArray& bytes, int at, int value)
{
    bytes[at] = char(value & 0xFF);
    bytes[at + 1] = char((value >> 8) & 0xFF);
}

int GetLE16(const QByteArray& bytes, int at)
{
    return quint8(bytes[at]) | (quint8(bytes[at + 1]) << 8);
}

// CRC-CCITT, bit-reversed form, over the frame; the result's bits reversed.
quint16 FrameCrc(const QByteArray& bytes)
{
    quint16 crc = 0xFFFF;
    for (char c : bytes) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0x8408) : quint16(crc >> 1);
    }
    quint16 reversed = 0;
    for (int bit = 0; bit < 16; ++bit)
        reversed = quint16((reversed << 1) | ((crc >> bit) & 1));
    return reversed;
}

QByteArray FirstWords(const QByteArray& line, int count)
{
    const QList<QByteArray> words = line.split(' ');
    QList<QByteArray> first = words.mid(0, count);
    QByteArray key;
    for (int i = 0; i < first.size(); ++i)
        key += (i ? " " : "") + first[i];
    return key;
}

} // namespace

FakeIwrapModule::FakeIwrapModule(FakeUsbDriver& usb, const Config& config)
    : mConfig(config), mName(config.name), mBaud(config.baudRate), mLinkBaud(config.baudRate)
{
    mSlots = QVector<QByteArray>(config.slotCount, QByteArray(32, '\0'));
    // The handlers capture this and nothing here takes them back, so the fake must outlive the
    // driver's last request to them.
    usb.AddHandler(false, kRequest, FakeUsbDriver::kAny, kFifo,
                   [this](const FakeUsbDriver::VendorCall& call, QByteArray&) { return OnFifoOut(call.data); });
    usb.AddHandler(true, kRequest, FakeUsbDriver::kAny, kFifo,
                   [this](const FakeUsbDriver::VendorCall& call, QByteArray& reply) {
                       return OnFifoIn(call.length, reply);
                   });
    usb.AddHandler(false, kRequest, FakeUsbDriver::kAny, kParity,
                   [this](const FakeUsbDriver::VendorCall& call, QByteArray&) {
                       ZMutexLocker lock(&mMutex);
                       if (!Gate())
                           return false;
                       mParity = call.value;
                       mSwitches << QStringLiteral("parity %1").arg(call.value);
                       return true;
                   });
    usb.AddHandler(false, kRequest, FakeUsbDriver::kAny, kIap,
                   [this](const FakeUsbDriver::VendorCall& call, QByteArray&) {
                       ZMutexLocker lock(&mMutex);
                       if (!Gate())
                           return false;
                       mSwitches << QStringLiteral("iap %1").arg(call.value);
                       return true;
                   });
    usb.AddHandler(false, kRequest, FakeUsbDriver::kAny, kUartRate,
                   [this](const FakeUsbDriver::VendorCall& call, QByteArray&) {
                       ZMutexLocker lock(&mMutex);
                       if (!Gate() || call.data.size() != 4)
                           return false;
                       // Lowest byte first: 00 C2 01 00 gives 0x1C200, which is 115200. The last
                       // byte is widened to unsigned to keep the shift clear of the sign bit.
                       mLinkBaud = int(quint8(call.data[0]) | (quint8(call.data[1]) << 8)
                                       | (quint8(call.data[2]) << 16) | (quint32(quint8(call.data[3])) << 24));
                       return true;
                   });
    if (!config.localTable)
        return;
    usb.AddHandler(true, kRequest, FakeUsbDriver::kAny, kStats,
                   [this](const FakeUsbDriver::VendorCall&, QByteArray& reply) {
                       ZMutexLocker lock(&mMutex);
                       if (!Gate())
                           return false;
                       reply = Stats();
                       return true;
                   });
    // Slot indexes stop at 256 because 0x3000 + 256 is 0x3100, the index of the stats.
    for (int slot = 0; slot < config.slotCount && slot < 256; ++slot) {
        usb.AddHandler(true, kRequest, FakeUsbDriver::kAny, kSlots + slot,
                       [this, slot](const FakeUsbDriver::VendorCall&, QByteArray& reply) {
                           ZMutexLocker lock(&mMutex);
                           if (!Gate())
                               return false;
                           reply = mSlots[slot];
                           return true;
                       });
        usb.AddHandler(false, kRequest, FakeUsbDriver::kAny, kSlots + slot,
                       [this, slot](const FakeUsbDriver::VendorCall& call, QByteArray&) {
                           ZMutexLocker lock(&mMutex);
                           if (!Gate())
                               return false;
                           // The guard is the request's value, and the size must fit too: 32 bytes
                           // to write, none to clear. Anything else fails and leaves the slot
                           // alone.
                           if (call.value == mConfig.writeGuard && call.data.size() == 32) {
                               mSlots[slot] = call.data;
                               ++mSequence;
                               mSlotWrites << slot;
                               return true;
                           }
                           if (call.value == mConfig.clearGuard && call.data.isEmpty()) {
                               mSlots[slot] = QByteArray(32, '\0');
                               mSlotClears << slot;
                               return true;
                           }
                           return false;
                       });
    }
}

// Counts the request and tells whether it may go on; callers change nothing when it returns false.
// After FailAtRequest(3), requests 1 and 2 pass, 3 fails and 4 passes again.
bool FakeIwrapModule::Gate()
{
    ++mRequests;
    return mFailAt == 0 || mRequests != mFailAt;
}

void FakeIwrapModule::FailAtRequest(int n)
{
    ZMutexLocker lock(&mMutex);
    mRequests = 0;
    mFailAt = n;
}

int FakeIwrapModule::RequestCount() const
{
    ZMutexLocker lock(&mMutex);
    return mRequests;
}

// Works the numbers out afresh from the slots. A slot is used when its first two bytes hold the
// signature; next is the first slot without it, or the table size when the table is full. With 8
// slots and signatures in 0 and 2, used is 2 and next is 1.
QByteArray FakeIwrapModule::Stats() const
{
    QByteArray stats(16, '\0');
    int used = 0;
    int next = mSlots.size();
    for (int slot = 0; slot < mSlots.size(); ++slot) {
        if (GetLE16(mSlots[slot], 0) == mConfig.signature)
            ++used;
        else if (next == mSlots.size())
            next = slot;
    }
    PutLE16(stats, 0, mConfig.signature);
    PutLE16(stats, 2, mSlots.size());
    PutLE16(stats, 4, used);
    PutLE16(stats, 6, mSequence);
    PutLE16(stats, 8, next);
    return stats;
}

// Takes one host write. A line may be spread over several writes, since its unfinished part waits
// in mLine: "SE" and then "T\r\n" run a single "SET".
bool FakeIwrapModule::OnFifoOut(const QByteArray& bytes)
{
    ZMutexLocker lock(&mMutex);
    if (!Gate())
        return false;
    mFifoWrites << bytes;
    if (mBcsp) {
        OnBcspBytes(bytes);
        return true;
    }
    // At different rates the bytes are lost, but the USB request still succeeds; the host only
    // misses the answer.
    if (!Hears())
        return true;
    for (char c : bytes) {
        if (c != '\n') {
            mLine += c;
            continue;
        }
        QByteArray line = mLine;
        mLine.clear();
        if (line.endsWith('\r'))
            line.chop(1);
        RunCommand(line);
    }
    return true;
}

// Hands out up to length bytes and keeps the rest for the next read. Having nothing to send is a
// success with an empty reply, not a failure.
bool FakeIwrapModule::OnFifoIn(int length, QByteArray& reply)
{
    ZMutexLocker lock(&mMutex);
    if (!Gate())
        return false;
    reply = mOutput.left(length);
    mOutput.remove(0, reply.size());
    return true;
}

void FakeIwrapModule::Answer(const QByteArray& text)
{
    if (Hears())
        mOutput += text;
}

QByteArray FakeIwrapModule::PairLines(bool keyType) const
{
    QByteArray text;
    for (const Pairing& p : mPairings) {
        text += "SET BT PAIR " + p.address + " " + p.key;
        if (keyType && p.keyType >= 0)
            text += " " + QByteArray::number(p.keyType);
        text += "\r\n";
    }
    for (const QByteArray& line : mRawPairLines)
        text += line + "\r\n";
    return text;
}

void FakeIwrapModule::RunCommand(const QByteArray& line)
{
    if (line.isEmpty())
        return;
    mCommands << QString::fromUtf8(line);
    // A scripted reply replaces the whole command, including its effect: with one set for a baud
    // line, mBaud stays unchanged. An empty reply makes the command silent.
    if (mReplies.contains(line)) {
        Answer(mReplies.value(line));
        return;
    }
    // Exact commands and longer prefixes come before the plain "SET " branch, which would
    // otherwise keep a name, a baud rate or the pairing wipe as an ordinary setting.
    if (line == "INFO") {
        Answer("WRAP THOR AI (" + mConfig.version + ")\r\nREADY.\r\n");
    } else if (line == "SET") {
        QByteArray text = "SET BT BDADDR " + mConfig.address + "\r\nSET BT NAME " + mName + "\r\n";
        for (const QByteArray& kept : mSettings)
            text += kept + "\r\n";
        text += PairLines(false);
        text += "SET CONTROL BAUD " + QByteArray::number(mBaud) + ",8n1\r\n";
        Answer(text);
    } else if (line == "SET CONTROL") {
        QByteArray text = "SET CONTROL BAUD " + QByteArray::number(mBaud) + ",8n1\r\n";
        for (const QByteArray& kept : mSettings) {
            if (kept.startsWith("SET CONTROL "))
                text += kept + "\r\n";
        }
        Answer(text);
    } else if (line == "SET BT PAIR") {
        Answer(PairLines(false));
    } else if (line == "SET BT PAIR KEYTYPE") {
        Answer(PairLines(true));
    } else if (line == "SET BT PAIR *") {
        mPairings.clear();
        mRawPairLines.clear();
    } else if (line.startsWith("SET BT NAME ")) {
        mName = line.mid(12);
    } else if (line.startsWith("SET CONTROL BAUD ")) {
        // "SET CONTROL BAUD 9600,8n1" leaves "9600,8n1" after 17 characters and 9600 before the
        // comma. No answer is sent, and if the link runs at another rate the module is deaf until
        // both match again.
        const QByteArray rate = line.mid(17).split(',').value(0);
        bool ok = false;
        const int value = rate.toInt(&ok);
        if (ok)
            mBaud = value;
    } else if (line.startsWith("SET ")) {
        // A later line with the same first three words replaces the earlier one.
        mSettings[FirstWords(line, 3)] = line;
    } else if (line == "BOOT 0001") {
        // From the next write on, bytes are read as BCSP frames, and nothing in this class leaves
        // the mode again. Answers still in mOutput stay ahead of the first link message.
        mBcsp = true;
        mBcspInput.clear();
        mLinkMessage = 0;
        SendNextLinkMessage();
    } else {
        Answer("SYNTAX ERROR\r\n");
    }
}

// Adds the header checksum and the CRC first and escapes last, so that 0xC0 is on the wire only as
// the delimiter. header3 must hold three bytes: 40 41 00 adds up to 0x81 and gets the checksum
// 0x7E.
QByteArray FakeIwrapModule::Frame(const QByteArray& header3, const QByteArray& payload, bool crc)
{
    QByteArray frame = header3;
    frame += char(~(quint8(header3[0]) + quint8(header3[1]) + quint8(header3[2])) & 0xFF);
    frame += payload;
    if (crc) {
        const quint16 value = FrameCrc(frame);
        frame += char(value >> 8);
        frame += char(value & 0xFF);
    }
    QByteArray wire(1, char(0xC0));
    for (char c : frame) {
        if (quint8(c) == 0xC0)
            wire += QByteArray("\xDB\xDC", 2);
        else if (quint8(c) == 0xDB)
            wire += QByteArray("\xDB\xDD", 2);
        else
            wire += c;
    }
    wire += char(0xC0);
    return wire;
}

void FakeIwrapModule::SendNextLinkMessage()
{
    if (mLinkMessage >= 4)
        return;
    const QByteArray payload(reinterpret_cast<const char*>(kLinkMessages[mLinkMessage]), 4);
    // Unreliable, with CRC, channel 1, four bytes.
    mOutput += Frame(QByteArray("\x40\x41\x00", 3), payload, true);
}

// Frames are delimited at both ends, so two delimiters can meet; the empty input between them is
// skipped. An unfinished frame waits in mBcspInput for the next write.
void FakeIwrapModule::OnBcspBytes(const QByteArray& bytes)
{
    for (char c : bytes) {
        if (quint8(c) != 0xC0) {
            mBcspInput += c;
            continue;
        }
        if (mBcspInput.isEmpty())
            continue;
        QByteArray frame = mBcspInput;
        mBcspInput.clear();
        // The order matters. An escaped DB followed by a plain DC travels as DB DD DC; replacing
        // DB DD first would leave DB DC, which the other step would then turn into C0.
        frame.replace(QByteArray("\xDB\xDC", 2), QByteArray("\xC0", 1));
        frame.replace(QByteArray("\xDB\xDD", 2), QByteArray("\xDB", 1));
        mBcspFrames << frame;
        // The payload starts after three header bytes and the checksum, so an echo has at least 8
        // bytes. Other frames are recorded but don't advance the handshake.
        if (mLinkMessage < 4 && frame.size() >= 8
            && frame.mid(4, 4) == QByteArray(reinterpret_cast<const char*>(kLinkMessages[mLinkMessage]), 4)) {
            ++mLinkMessage;
            SendNextLinkMessage();
        }
    }
}

QStringList FakeIwrapModule::Commands() const
{
    ZMutexLocker lock(&mMutex);
    return mCommands;
}

QList<QByteArray> FakeIwrapModule::FifoWrites() const
{
    ZMutexLocker lock(&mMutex);
    return mFifoWrites;
}

QMap<QByteArray, QByteArray> FakeIwrapModule::Settings() const
{
    ZMutexLocker lock(&mMutex);
    return mSettings;
}

QByteArray FakeIwrapModule::Name() const
{
    ZMutexLocker lock(&mMutex);
    return mName;
}

int FakeIwrapModule::BaudRate() const
{
    ZMutexLocker lock(&mMutex);
    return mBaud;
}

int FakeIwrapModule::LinkBaudRate() const
{
    ZMutexLocker lock(&mMutex);
    return mLinkBaud;
}

void FakeIwrapModule::SetLinkBaudRate(int rate)
{
    ZMutexLocker lock(&mMutex);
    mLinkBaud = rate;
}

QList<FakeIwrapModule::Pairing> FakeIwrapModule::Pairings() const
{
    ZMutexLocker lock(&mMutex);
    return mPairings;
}

void FakeIwrapModule::AddPairing(const Pairing& pairing)
{
    ZMutexLocker lock(&mMutex);
    mPairings << pairing;
}

void FakeIwrapModule::AddRawPairLine(const QByteArray& line)
{
    ZMutexLocker lock(&mMutex);
    mRawPairLines << line;
}

void FakeIwrapModule::SetReply(const QByteArray& command, const QByteArray& reply)
{
    ZMutexLocker lock(&mMutex);
    mReplies[command] = reply;
}

// Skips the rate check, so these bytes can be read even while the rates differ.
void FakeIwrapModule::QueueFifoBytes(const QByteArray& bytes)
{
    ZMutexLocker lock(&mMutex);
    mOutput += bytes;
}

QByteArray FakeIwrapModule::Slot(int slot) const
{
    ZMutexLocker lock(&mMutex);
    return mSlots.value(slot);
}

// Fills a slot without a guard, a sequence step or an entry in SlotWrites. Padding with zeros or
// cutting keeps the entry at 32 bytes.
void FakeIwrapModule::SetSlot(int slot, const QByteArray& entry)
{
    ZMutexLocker lock(&mMutex);
    if (slot >= 0 && slot < mSlots.size())
        mSlots[slot] = entry.leftJustified(32, '\0', true);
}

int FakeIwrapModule::Sequence() const
{
    ZMutexLocker lock(&mMutex);
    return mSequence;
}

QVector<int> FakeIwrapModule::SlotWrites() const
{
    ZMutexLocker lock(&mMutex);
    return mSlotWrites;
}

QVector<int> FakeIwrapModule::SlotClears() const
{
    ZMutexLocker lock(&mMutex);
    return mSlotClears;
}

QStringList FakeIwrapModule::Switches() const
{
    ZMutexLocker lock(&mMutex);
    return mSwitches;
}

bool FakeIwrapModule::InBcsp() const
{
    ZMutexLocker lock(&mMutex);
    return mBcsp;
}

QList<QByteArray> FakeIwrapModule::BcspFrames() const
{
    ZMutexLocker lock(&mMutex);
    return mBcspFrames;
}
