#pragma once

#include <QByteArray>
#include <QtGlobal>

// The dongle's binary message protocol, as far as the dongle transport uses
// it. A message is a 4-byte header (type bit 7 of byte 0: 0 command or
// response, 1 event; payload length in bits 2-0 of byte 0 and byte 1; class;
// id) followed by the payload, little-endian.
namespace BGAPI {

const int kHeaderLength = 4;

// Message classes and ids.
enum Class : quint8 { System = 0, Connection = 3, AttClient = 4, Gap = 6 };

enum : quint8 {
    SystemBoot = 0,                 // event 0/0
    ConnectionDisconnect = 0,       // command 3/0
    ConnectionStatus = 0,           // event 3/0
    ConnectionDisconnected = 4,     // event 3/4
    AttReadByGroupType = 1,         // command 4/1
    AttProcedureCompleted = 1,      // event 4/1
    AttGroupFound = 2,              // event 4/2
    AttFindInformation = 3,         // command 4/3
    AttReadByHandle = 4,            // command and response 4/4
    AttFindInformationFound = 4,    // event 4/4
    AttAttributeWrite = 5,          // command and response 4/5
    AttAttributeValue = 5,          // event 4/5
    AttWriteCommand = 6,            // command and response 4/6
    GapScanResponse = 0,            // event 6/0
    GapSetMode = 1,
    GapDiscover = 2,
    GapConnectDirect = 3,
    GapEndProcedure = 4,
    GapSetAdvParameters = 8,
    GapSetAdvData = 9,
    GapSetScanParameters = 7,
};

struct Header
{
    bool isEvent = false;
    int payloadLength = 0;
    quint8 messageClass = 0;
    quint8 messageId = 0;
};

QByteArray EncodeHeader(bool isEvent, quint8 messageClass, quint8 messageId, int payloadLength);
// The payload length is taken from byte 1 alone: the dongle's messages stay
// below 256 payload bytes.
Header DecodeHeader(const unsigned char* header);

// True for a response or event this codec knows (whether or not it is handled).
bool IsKnownResponse(quint8 messageClass, quint8 messageId);
bool IsKnownEvent(quint8 messageClass, quint8 messageId);

// Command payloads.
QByteArray GapSetScanParametersPayload(quint16 interval, quint16 window, quint8 active);
QByteArray GapDiscoverPayload(quint8 mode);
QByteArray GapSetAdvDataPayload(quint8 setScanResponse, const QByteArray& advData);
QByteArray GapSetAdvParametersPayload(quint16 intervalMin, quint16 intervalMax, quint8 channels);
QByteArray GapSetModePayload(quint8 discover, quint8 connect);
QByteArray GapConnectDirectPayload(const quint8 address[6], quint8 addressType, quint16 intervalMin,
                                   quint16 intervalMax, quint16 timeout, quint16 latency);
QByteArray AttReadByGroupTypePayload(quint8 connection, quint16 start, quint16 end, const QByteArray& uuid);
QByteArray AttFindInformationPayload(quint8 connection, quint16 start, quint16 end);
QByteArray AttReadByHandlePayload(quint8 connection, quint16 handle);
QByteArray AttWriteCommandPayload(quint8 connection, quint16 handle, const QByteArray& data);
QByteArray ConnectionDisconnectPayload(quint8 connection);

// Decoded responses and events. Each parser is false when the payload is
// shorter than its fixed part or an array runs past the payload's end.
struct ConnectionResult { quint8 connection = 0; quint16 result = 0; };
struct ConnectionStatusEvent { quint8 connection = 0; quint8 flags = 0; quint8 address[6] = {}; quint8 addressType = 0; };
struct DisconnectedEvent { quint8 connection = 0; quint16 reason = 0; };
struct ProcedureCompletedEvent { quint8 connection = 0; quint16 result = 0; quint16 handle = 0; };
struct GroupFoundEvent { quint8 connection = 0; quint16 start = 0; quint16 end = 0; QByteArray uuid; };
struct InformationFoundEvent { quint8 connection = 0; quint16 handle = 0; QByteArray uuid; };
struct AttributeValueEvent { quint8 connection = 0; quint16 handle = 0; quint8 type = 0; QByteArray value; };
struct ScanResponseEvent { qint8 rssi = 0; quint8 packetType = 0; quint8 sender[6] = {}; quint8 addressType = 0; quint8 bond = 0; QByteArray data; };

bool Parse(const QByteArray& payload, ConnectionResult& out);
bool Parse(const QByteArray& payload, ConnectionStatusEvent& out);
bool Parse(const QByteArray& payload, DisconnectedEvent& out);
bool Parse(const QByteArray& payload, ProcedureCompletedEvent& out);
bool Parse(const QByteArray& payload, GroupFoundEvent& out);
bool Parse(const QByteArray& payload, InformationFoundEvent& out);
bool Parse(const QByteArray& payload, AttributeValueEvent& out);
bool Parse(const QByteArray& payload, ScanResponseEvent& out);

} // namespace BGAPI
