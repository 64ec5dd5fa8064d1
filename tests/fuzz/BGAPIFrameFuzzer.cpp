// Cuts arbitrary bytes into dongle messages the way the dongle's receive loop
// does (a 4-byte header, then the payload length it gives) and decodes each
// response and event with the parser the dispatcher uses for it; names and
// UUIDs found go through the device model's readers.
#include "BLE/IBLEDevice.h"
#include "BLED/BGAPI.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// An array parsed from the payload: its length byte sits just before it and
// it ends within the payload.
void CheckArray(const QByteArray& payload, int fixedPart, const QByteArray& array)
{
    Check(payload.size() > fixedPart);
    Check(quint8(payload.at(fixedPart)) == array.size());
    Check(fixedPart + 1 + array.size() <= payload.size());
    Check(payload.mid(fixedPart + 1, array.size()) == array);
}

void CheckName(const QByteArray& bytes)
{
    const QString advertised = QString::fromUtf8(bytes);
    QString name;
    int interfaceType = 0, subType = 0;
    bool hasLoggedData = false, flagB = false;
    if (IBLEDevice::ProcessName(advertised, name, interfaceType, subType, hasLoggedData, flagB))
        Check(advertised.startsWith(name));
}

void DecodeEvent(quint8 cls, quint8 id, const QByteArray& payload)
{
    using namespace BGAPI;
    BGAPI::IsKnownEvent(cls, id);
    if (cls == Connection && id == ConnectionStatus) {
        ConnectionStatusEvent e;
        if (Parse(payload, e))
            Check(payload.size() >= 9);
    } else if (cls == Connection && id == ConnectionDisconnected) {
        DisconnectedEvent e;
        if (Parse(payload, e))
            Check(payload.size() >= 3);
    } else if (cls == Gap && id == GapScanResponse) {
        ScanResponseEvent e;
        if (Parse(payload, e)) {
            CheckArray(payload, 10, e.data);
            CheckName(e.data);
        }
    } else if (cls == AttClient && id == AttProcedureCompleted) {
        ProcedureCompletedEvent e;
        if (Parse(payload, e))
            Check(payload.size() >= 5);
    } else if (cls == AttClient && id == AttGroupFound) {
        GroupFoundEvent e;
        if (Parse(payload, e)) {
            CheckArray(payload, 5, e.uuid);
            IBLEDevice::ConvertUuid(reinterpret_cast<const unsigned char*>(e.uuid.constData()), e.uuid.size());
        }
    } else if (cls == AttClient && id == AttFindInformationFound) {
        InformationFoundEvent e;
        if (Parse(payload, e)) {
            CheckArray(payload, 3, e.uuid);
            IBLEDevice::ConvertUuid(reinterpret_cast<const unsigned char*>(e.uuid.constData()), e.uuid.size());
        }
    } else if (cls == AttClient && id == AttAttributeValue) {
        AttributeValueEvent e;
        if (Parse(payload, e))
            CheckArray(payload, 4, e.value);
    }
}

void DecodeResponse(quint8 cls, quint8 id, const QByteArray& payload)
{
    using namespace BGAPI;
    BGAPI::IsKnownResponse(cls, id);
    if (cls == AttClient && (id == AttReadByHandle || id == AttAttributeWrite)) {
        ConnectionResult r;
        if (Parse(payload, r))
            Check(payload.size() >= 3);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t at = 0;
    while (size - at >= size_t(BGAPI::kHeaderLength)) {
        const unsigned char* header = data + at;
        const BGAPI::Header h = BGAPI::DecodeHeader(header);
        Check(h.payloadLength >= 0 && h.payloadLength <= 255);
        // The receive buffer holds 288 bytes: header and payload must fit.
        Check(BGAPI::kHeaderLength + h.payloadLength <= 288);
        const QByteArray again = BGAPI::EncodeHeader(h.isEvent, h.messageClass, h.messageId, h.payloadLength);
        Check(again.size() == BGAPI::kHeaderLength);
        Check((quint8(again.at(0)) & 0x80) == (header[0] & 0x80));
        Check(quint8(again.at(1)) == header[1] && quint8(again.at(2)) == header[2]
              && quint8(again.at(3)) == header[3]);
        at += BGAPI::kHeaderLength;
        if (size - at < size_t(h.payloadLength))
            break;
        // An exact-size copy, so any read beyond the payload is caught.
        QByteArray payload(reinterpret_cast<const char*>(data + at), h.payloadLength);
        payload.detach();
        at += size_t(h.payloadLength);
        if (h.isEvent)
            DecodeEvent(h.messageClass, h.messageId, payload);
        else
            DecodeResponse(h.messageClass, h.messageId, payload);
    }
    return 0;
}
