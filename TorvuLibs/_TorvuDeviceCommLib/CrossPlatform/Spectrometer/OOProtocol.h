#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// The spectrometers' command set and reply layouts, without any transport.
struct OOStatus
{
    int pixelCount = 0;
    int integrationTime = 0;  // microseconds
    bool lampEnabled = false;
    int triggerMode = 0;
    int acquisitionStatus = 0;
    bool timerSwap = false;
    int packetsInSpectrum = 0;
    int packetCount = 0;
    bool highSpeed = false;
};

namespace OOProtocol {

struct Model
{
    const char* name;
    int productID;
    int commandOut;   // 0: none (vendor requests)
    int replyIn;
    int dataIn;
    int secondDataIn; // 0: none
    int pixels;
    double minWavelength;
    double maxWavelength;
};

enum Command : unsigned char {
    Initialize = 0x01,
    SetIntegrationTime = 0x02,
    SetLampState = 0x03,
    GetInfo = 0x05,
    GetSerialNumber = 0x08,
    ReadSpectrum = 0x09,
    SetTriggerMode = 0x0A,
    GetStatus = 0xFE,
};

enum VendorRequest {
    InfoBlock = 5,
    AdcGain = 32,
    AdcOffset = 33,
    LampIntensity = 34,
    StoredAdcOffset = 36,
    StoredLampIntensity = 37,
    StartSampling = 130,
    StopSampling = 131,
    VUsbSwitchFET = 251,
};

constexpr int kVendorModeProductID = 0x0020;
constexpr int kInfoBlockIndex = 0xA500;
constexpr int kVUsbSwitchIndex = 0x2900;
constexpr int kInfoReplySize = 20;
constexpr int kSerialReplySize = 64;
constexpr int kStatusReplySize = 16;
constexpr int kHighSpeedFirstPart = 2048;

// The row of a product id; null for a model the driver does not know.
const Model* FindModel(int productID);
// The two oldest models: 16-bit millisecond times, other status layout,
// interleaved spectrum packets.
bool IsClassic(int productID);

QByteArray IntegrationTimeCommand(bool classic, int microseconds);
QByteArray LampStateCommand(int lamp, bool on);
QByteArray TriggerModeCommand(int mode);

bool ParseStatus(const unsigned char* reply, bool classic, OOStatus& status);
// Bytes 2 up to 18 (or the first NUL) as UTF-8.
QString ParseInfoText(const unsigned char* reply, int length);
// At most 63 reply bytes, from the first text byte up to the first NUL, as ASCII.
QString ParseSerialNumber(const unsigned char* reply, int length, int textOffset);

// Raw words to percent of full scale; pixels.size() is the number of pixels
// received, raw holds at least twice as many bytes.
void ConvertSpectrum(int productID, const unsigned char* raw, QVector<double>& pixels);

} // namespace OOProtocol
