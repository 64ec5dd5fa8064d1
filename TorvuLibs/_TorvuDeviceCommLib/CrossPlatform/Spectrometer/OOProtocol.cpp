/*
 * Turns spectrometer commands into bytes and reply bytes into values, and holds the table of known
 * models. OODriver looks up a product id here when it attaches, sends the built commands over its
 * bulk endpoints and hands the raw replies back for parsing. The functions keep no state, so the
 * product id, or the classic flag derived from it, has to come with each call whose layout depends
 * on the model.
 */
#include "Spectrometer/OOProtocol.h"

namespace OOProtocol {

namespace {

// Rows are filled by position in the order of Model's fields. Each product id may appear once,
// since the search stops at the first match.
const Model kModels[] = {
    {"USB650", 0x1014, 0x02, 0x87, 0x82, 0, 2048, 0.0, 0.0},
    {"USB2000", 0x1002, 0x02, 0x87, 0x82, 0, 2048, 0.0, 0.0},
    {"HR4000", 0x1012, 0x01, 0x81, 0x82, 0x86, 3840, 0.0, 0.0},
    {"USB2000+", 0x101E, 0x01, 0x81, 0x82, 0x86, 2048, 0.0, 0.0},
    {"USB4000", 0x1022, 0x01, 0x81, 0x82, 0x86, 3840, 0.0, 0.0},
    {"Corvane", 0x1030, 0x01, 0x81, 0x82, 0, 2048, 0.0, 0.0},
    {"Torvu", 0x0020, 0, 0x82, 0x82, 0, 3694, 380.0, 950.0},
};

// Low byte first: 0x34 0x12 gives 0x1234.
int Word(const unsigned char* raw, int i)
{
    return raw[2 * i] | (raw[2 * i + 1] << 8);
}

} // namespace

const Model* FindModel(int productID)
{
    for (const Model& model : kModels) {
        if (model.productID == productID)
            return &model;
    }
    return nullptr;
}

bool IsClassic(int productID)
{
    return productID == 0x1014 || productID == 0x1002;
}

QByteArray IntegrationTimeCommand(bool classic, int microseconds)
{
    QByteArray command(1, static_cast<char>(SetIntegrationTime));
    if (classic) {
        // Whole milliseconds, the rest is cut off: 2500 microseconds become 2, sent as 02 02 00.
        const int ms = microseconds / 1000;
        command.append(static_cast<char>(ms & 0xFF));
        command.append(static_cast<char>((ms >> 8) & 0xFF));
    } else {
        // All 32 bits go out, low byte first: 100000 is 0x186A0, sent as 02 A0 86 01 00.
        const quint32 us = static_cast<quint32>(microseconds);
        for (int i = 0; i < 4; ++i)
            command.append(static_cast<char>((us >> (8 * i)) & 0xFF));
    }
    return command;
}

QByteArray LampStateCommand(int lamp, bool on)
{
    QByteArray command;
    command.append(static_cast<char>(SetLampState));
    // On is 2, not 1. Lamp 0 is left implicit, so its command is one byte shorter.
    command.append(static_cast<char>(on ? 2 : 0));
    if (lamp != 0)
        command.append(static_cast<char>(lamp));
    return command;
}

QByteArray TriggerModeCommand(int mode)
{
    QByteArray command;
    command.append(static_cast<char>(SetTriggerMode));
    command.append(static_cast<char>(mode));
    command.append('\0');
    return command;
}

// Reads as far as r[14] without a length to check, so the caller must supply at least 15 bytes.
// OODriver passes a zeroed 16-byte buffer.
bool ParseStatus(const unsigned char* r, bool classic, OOStatus& status)
{
    if (!r)
        return false;
    // Clears old values, since neither layout fills every field: classic replies leave highSpeed
    // false, the others timerSwap.
    status = OOStatus();
    status.pixelCount = r[0] | (r[1] << 8);
    if (classic) {
        status.integrationTime = (r[2] | (r[3] << 8)) * 1000;
        status.lampEnabled = r[4] != 0;
        status.triggerMode = r[5];
        // Two flags packed into one number: r[6] adds 1 and r[8] adds 2, so both give 3.
        status.acquisitionStatus = (r[6] != 0 ? 1 : 0) + 2 * (r[8] != 0 ? 1 : 0);
        status.timerSwap = r[7] != 0;
    } else {
        status.integrationTime =
            static_cast<int>(r[2] | (r[3] << 8) | (r[4] << 16) | (static_cast<quint32>(r[5]) << 24));
        status.lampEnabled = r[6] != 0;
        status.triggerMode = r[7];
        status.acquisitionStatus = r[8];
        status.packetsInSpectrum = r[9];
        status.packetCount = r[11];
        status.highSpeed = r[14] != 0;
    }
    return true;
}

QString ParseInfoText(const unsigned char* reply, int length)
{
    const int end = qMin(length, 18);
    int stop = 2;
    while (stop < end && reply[stop] != 0)
        ++stop;
    // Also catches a length below 2, where the loop never ran.
    if (stop <= 2)
        return QString();
    return QString::fromUtf8(reinterpret_cast<const char*>(reply + 2), stop - 2);
}

QString ParseSerialNumber(const unsigned char* reply, int length, int textOffset)
{
    const int end = qMin(length, 63);
    int stop = textOffset;
    while (stop < end && reply[stop] != 0)
        ++stop;
    if (stop <= textOffset)
        return QString();
    return QString::fromLatin1(reinterpret_cast<const char*>(reply + textOffset), stop - textOffset);
}

void ConvertSpectrum(int productID, const unsigned char* raw, QVector<double>& pixels)
{
    const int count = pixels.size();
    if (IsClassic(productID)) {
        // Only whole blocks are decoded, so the tail stays 0: with 100 pixels, 64 to 99 are 0.
        pixels.fill(0.0);
        const int blocks = count / 64;
        for (int b = 0; b < blocks; ++b) {
            // A block holds 64 low bytes, then the 64 matching high bytes.
            const unsigned char* block = raw + b * 128;
            for (int j = 0; j < 64; ++j)
                pixels[b * 64 + j] = ((block[64 + j] << 8) | block[j]) / 40.96;
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        const int w = Word(raw, i);
        // Each divisor maps that model's full scale to 100. For 0x1012 the offset wraps within 14
        // bits: 0x2000 becomes 0, and 0x1FFF becomes 16383, which is 100 percent.
        if (productID == 0x1012)
            pixels[i] = ((w + 0x2000) & 0x3FFF) / 163.83;
        else if (productID == kVendorModeProductID)
            pixels[i] = w / 40.95;
        else
            pixels[i] = w / 327.67;
    }
}

} // namespace OOProtocol
