/*
 * Translates between BGAPI messages and C++ values. The payload builders append their arguments in
 * wire order, with multi-byte numbers low byte first and variable data behind a length byte. In
 * the other direction, the Parse overloads pull fields from a received payload through a bounded
 * reader and report whether it was long enough. Headers are encoded and decoded separately from
 * payloads, and two lookups tell whether a class and id pair is recognised. Nothing here performs
 * input or output or keeps state between calls.
 */
#include "BLED/BGAPI.h"

#include <cstring>

namespace BGAPI {

namespace {

void PutU8(QByteArray& out, quint8 value) { out.append(static_cast<char>(value)); }

void PutU16(QByteArray& out, quint16 value)
{
    // Low byte first: 0x1234 is written as 34 12.
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>(value >> 8));
}

void PutArray(QByteArray& out, const QByteArray& bytes)
{
    PutU8(out, static_cast<quint8>(bytes.size()));
    out.append(bytes.left(255));
}

// A bounded reader: every read checks the bytes left.
class Reader
{
public:
    explicit Reader(const QByteArray& bytes) : mBytes(bytes) {}
    bool U8(quint8& value)
    {
        // A failed read leaves the position and the output value unchanged.
        if (mAt + 1 > mBytes.size())
            return Fail();
        value = static_cast<quint8>(mBytes.at(mAt++));
        return true;
    }
    bool U16(quint16& value)
    {
        if (mAt + 2 > mBytes.size())
            return Fail();
        // Both bytes go through quint8 first; where char is signed, a byte such as 0xC8 would
        // otherwise extend its sign into the upper bits.
        value = static_cast<quint16>(static_cast<quint8>(mBytes.at(mAt)) | (static_cast<quint8>(mBytes.at(mAt + 1)) << 8));
        mAt += 2;
        return true;
    }
    bool Address(quint8 (&address)[6])
    {
        if (mAt + 6 > mBytes.size())
            return Fail();
        // The six bytes are copied in wire order, without reversal.
        std::memcpy(address, mBytes.constData() + mAt, 6);
        mAt += 6;
        return true;
    }
    // A length byte and that many bytes, within what was received.
    bool Array(QByteArray& bytes)
    {
        quint8 length = 0;
        // U8 must run first, since it fills in the length and moves past it. For 05 01 02 the
        // length claims five bytes but two are left, so the read fails instead of running past the
        // end.
        if (!U8(length) || mAt + length > mBytes.size())
            return Fail();
        bytes = mBytes.mid(mAt, length);
        mAt += length;
        return true;
    }
    // The tests read the state through it; the product keeps it to itself.
    bool ok() const { return mOk; }

private:
    bool Fail()
    {
        mOk = false;
        return false;
    }
    // Held by reference, so the payload must outlive the reader.
    const QByteArray& mBytes;
    int mAt = 0;
    bool mOk = true;
};

} // namespace

QByteArray EncodeHeader(bool isEvent, quint8 messageClass, quint8 messageId, int payloadLength)
{
    QByteArray header(kHeaderLength, 0);
    // The low three bits of the first byte carry the upper part of the length. A payload of 300
    // bytes (0x12C) gives 01 2C, or 81 2C for an event.
    header[0] = static_cast<char>((isEvent ? 0x80 : 0x00) | ((payloadLength >> 8) & 0x07));
    header[1] = static_cast<char>(payloadLength & 0xFF);
    header[2] = static_cast<char>(messageClass);
    header[3] = static_cast<char>(messageId);
    return header;
}

Header DecodeHeader(const unsigned char* header)
{
    Header decoded;
    // The top bit of the first byte separates events from responses.
    decoded.isEvent = (header[0] & 0x80) != 0;
    decoded.payloadLength = header[1];
    decoded.messageClass = header[2];
    decoded.messageId = header[3];
    return decoded;
}

bool IsKnownResponse(quint8 messageClass, quint8 messageId)
{
    switch (messageClass) {
    case System: return messageId <= 0x0F;
    case Connection: return messageId <= 0x0A;
    case AttClient: return messageId <= 0x0B;
    case Gap: return messageId <= 0x0B;
    // Classes without a case of their own are accepted with any id, provided the class number is
    // at most 8.
    default: return messageClass <= 8;
    }
}

bool IsKnownEvent(quint8 messageClass, quint8 messageId)
{
    // Events have their own id limits, lower than those for responses, so a pair known as a
    // response may be unknown as an event.
    switch (messageClass) {
    case System: return messageId <= 0x07;
    case Connection: return messageId <= 0x04;
    case AttClient: return messageId <= 0x06;
    case Gap: return messageId <= 0x01;
    default: return messageClass <= 8;
    }
}

QByteArray GapSetScanParametersPayload(quint16 interval, quint16 window, quint8 active)
{
    QByteArray out;
    // The order of the calls is the wire layout. An interval of 200 and a window of 50 with active
    // 1 give C8 00 32 00 01.
    PutU16(out, interval);
    PutU16(out, window);
    PutU8(out, active);
    return out;
}

QByteArray GapDiscoverPayload(quint8 mode)
{
    QByteArray out;
    PutU8(out, mode);
    return out;
}

QByteArray GapSetAdvDataPayload(quint8 setScanResponse, const QByteArray& advData)
{
    QByteArray out;
    // The flag comes before the length byte of the data: flag 0 with data 02 01 06 gives 00 03 02
    // 01 06.
    PutU8(out, setScanResponse);
    PutArray(out, advData);
    return out;
}

QByteArray GapSetAdvParametersPayload(quint16 intervalMin, quint16 intervalMax, quint8 channels)
{
    QByteArray out;
    PutU16(out, intervalMin);
    PutU16(out, intervalMax);
    PutU8(out, channels);
    return out;
}

QByteArray GapSetModePayload(quint8 discover, quint8 connect)
{
    QByteArray out;
    PutU8(out, discover);
    PutU8(out, connect);
    return out;
}

QByteArray GapConnectDirectPayload(const quint8 address[6], quint8 addressType, quint16 intervalMin,
                                   quint16 intervalMax, quint16 timeout, quint16 latency)
{
    // Reads exactly six bytes from the pointer, so the caller must supply that many. With the type
    // and four 16-bit values the payload is 15 bytes.
    QByteArray out(reinterpret_cast<const char*>(address), 6);
    PutU8(out, addressType);
    PutU16(out, intervalMin);
    PutU16(out, intervalMax);
    PutU16(out, timeout);
    PutU16(out, latency);
    return out;
}

QByteArray AttReadByGroupTypePayload(quint8 connection, quint16 start, quint16 end, const QByteArray& uuid)
{
    QByteArray out;
    PutU8(out, connection);
    PutU16(out, start);
    PutU16(out, end);
    // The UUID bytes are sent as given, behind their count: 00 28 is appended as 02 00 28.
    PutArray(out, uuid);
    return out;
}

QByteArray AttFindInformationPayload(quint8 connection, quint16 start, quint16 end)
{
    QByteArray out;
    PutU8(out, connection);
    // Connection 0 with the full handle range 0x0001 to 0xFFFF gives 00 01 00 FF FF.
    PutU16(out, start);
    PutU16(out, end);
    return out;
}

QByteArray AttReadByHandlePayload(quint8 connection, quint16 handle)
{
    QByteArray out;
    PutU8(out, connection);
    PutU16(out, handle);
    return out;
}

QByteArray AttWriteCommandPayload(quint8 connection, quint16 handle, const QByteArray& data)
{
    QByteArray out;
    PutU8(out, connection);
    PutU16(out, handle);
    // Data goes last because its length varies; empty data still contributes a length byte of 0.
    PutArray(out, data);
    return out;
}

QByteArray ConnectionDisconnectPayload(quint8 connection)
{
    QByteArray out;
    PutU8(out, connection);
    return out;
}

bool Parse(const QByteArray& payload, ConnectionResult& out)
{
    Reader r(payload);
    // The chain stops at the first field that does not fit, and the fields before it have already
    // been written. The output is therefore complete only when true is returned. Extra bytes at
    // the end are ignored, and the same holds for the other overloads.
    return r.U8(out.connection) && r.U16(out.result);
}

bool Parse(const QByteArray& payload, ConnectionStatusEvent& out)
{
    Reader r(payload);
    // Needs nine bytes: connection, flags, six for the address and one for its type.
    return r.U8(out.connection) && r.U8(out.flags) && r.Address(out.address) && r.U8(out.addressType);
}

bool Parse(const QByteArray& payload, DisconnectedEvent& out)
{
    Reader r(payload);
    return r.U8(out.connection) && r.U16(out.reason);
}

bool Parse(const QByteArray& payload, ProcedureCompletedEvent& out)
{
    Reader r(payload);
    return r.U8(out.connection) && r.U16(out.result) && r.U16(out.handle);
}

bool Parse(const QByteArray& payload, GroupFoundEvent& out)
{
    Reader r(payload);
    // Payload 00 01 00 05 00 02 00 18 yields connection 0, handles 1 to 5 and the UUID bytes 00
    // 18.
    return r.U8(out.connection) && r.U16(out.start) && r.U16(out.end) && r.Array(out.uuid);
}

bool Parse(const QByteArray& payload, InformationFoundEvent& out)
{
    Reader r(payload);
    return r.U8(out.connection) && r.U16(out.handle) && r.Array(out.uuid);
}

bool Parse(const QByteArray& payload, AttributeValueEvent& out)
{
    Reader r(payload);
    // The type byte stands between the handle and the length byte of the value; reading them in
    // another order would take the type for a length.
    return r.U8(out.connection) && r.U16(out.handle) && r.U8(out.type) && r.Array(out.value);
}

bool Parse(const QByteArray& payload, ScanResponseEvent& out)
{
    Reader r(payload);
    quint8 rssi = 0;
    if (!r.U8(rssi))
        return false;
    // The reader delivers unsigned bytes, while signal strength is signed: 0xC4 is 196 unsigned
    // and becomes -60.
    out.rssi = static_cast<qint8>(rssi);
    // With the signal byte already consumed, at least ten more are needed, the last being the data
    // length, which may be 0.
    return r.U8(out.packetType) && r.Address(out.sender) && r.U8(out.addressType) && r.U8(out.bond) && r.Array(out.data);
}

} // namespace BGAPI
