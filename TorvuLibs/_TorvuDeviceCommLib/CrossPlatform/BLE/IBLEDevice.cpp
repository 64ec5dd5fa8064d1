/*
 * Supplies the common behaviour of a BLE peripheral: neutral defaults for the transport
 * operations, ageing, signal averaging, and two decoders that need no device object. Connecting,
 * sending and receiving report failure until a transport overrides them. Signal readings pass into
 * the averaging buffer and come back as an average or an estimated distance. The name decoder uses
 * the status character table to turn an advertised name into a type and flags, while the UUID
 * decoder yields the ids by which characteristics are addressed.
 */
#include "BLE/IBLEDevice.h"

#include "Enumerations/ZInterfaceType.h"
#include "System/ZSystemUtility.h"
#include <cmath>

IBLEDevice::IBLEDevice()
    : mLastSeen(Now())
{
}

IBLEDevice::~IBLEDevice() = default;

quint64 IBLEDevice::Now()
{
    return static_cast<quint64>(ZSystemUtility::GetTickCountMilliseconds());
}

bool IBLEDevice::Connect(int)
{
    return false;
}

bool IBLEDevice::Disconnect()
{
    // The timestamp is renewed here so that the expiry time runs from the disconnect, not from an
    // earlier sighting.
    mLastSeen = Now();
    mReady = false;
    mConnected = false;
    mInUse = false;
    return false;
}

bool IBLEDevice::IsConnected()
{
    return false;
}

bool IBLEDevice::IsExpired(quint64 now)
{
    if (mConnected)
        return false;
    // With the default timeout of 2000, a device last seen at 10000 is kept at 12000 and expires
    // at 12001.
    return now - mLastSeen > mExpiryTimeout;
}

bool IBLEDevice::EnableNotifications(int, bool)
{
    return false;
}

int IBLEDevice::GetRSSI() const
{
    return mRSSIBuffer.GetAverageRSSI();
}

double IBLEDevice::GetDistance() const
{
    const int tx = mRSSIBuffer.GetAverageTXPower();
    const int rssi = mRSSIBuffer.GetAverageRSSI();
    // Path loss in free space: every 20 dB multiplies the distance by ten. Averages of -59
    // transmitted and -79 received give 10^(20/20) = 10.
    return std::pow(10.0, (tx - rssi) / 20.0);
}

void IBLEDevice::SetRSSI(int rssi, int txPower)
{
    mRSSIBuffer.PushValue(rssi, txPower);
}

// Offered with IBLEDevice's interface; nothing here asks for it yet.
RSSIBufferStats IBLEDevice::GetRSSIBufferStats() const
{
    return mRSSIBuffer.GetBufferStats();
}

void IBLEDevice::ClearRSSIBuffer()
{
    mRSSIBuffer.Clear();
}

bool IBLEDevice::SendData(int, const void*, int, bool)
{
    return false;
}

bool IBLEDevice::RecvData(int, void*, int, int&)
{
    return false;
}

bool IBLEDevice::RecvData(int, int)
{
    return false;
}

// Offered with IBLEDevice's interface; nothing here asks for it yet.
void IBLEDevice::OnError(int)
{
}

int IBLEDevice::StatusCharValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    // The letters are not in alphabetical order: K to Z continue after the digits as 10 to 25, and
    // A to J follow as 26 to 35.
    if (u >= 'K' && u <= 'Z')
        return 10 + (u - 'K');
    if (u >= 'A' && u <= 'J')
        return 26 + (u - 'A');
    if (u >= 'a' && u <= 'z')
        return 36 + (u - 'a');
    if (u == '*')
        return 62;
    if (u == '#')
        return 63;
    return -1;
}

bool IBLEDevice::ProcessName(const QString& advertised, QString& name, int& interfaceType,
                             int& subType, bool& hasLoggedData, bool& flagB)
{
    if (advertised.contains(QLatin1String("Polar")) && !advertised.contains(QLatin1String("meter"))) {
        name = advertised;
        interfaceType = ZData::InterfaceType::WirelessHeartRate;
        subType = 0;
        hasLoggedData = false;
        flagB = false;
        return true;
    }
    if (advertised.contains(QLatin1String("OHBT_"))) {
        name = advertised;
        interfaceType = ZData::InterfaceType::OhausBalance;
        subType = 0;
        hasLoggedData = false;
        flagB = false;
        return true;
    }

    const int d = advertised.indexOf(QLatin1Char('-'));
    const int g = advertised.indexOf(QLatin1Char('>'));
    const int len = advertised.length();
    // These bounds make the accesses at d - 3, d + 3 and g + 1 below valid, so they must stay
    // ahead of them.
    if (d < 0 || g < 0 || len < d + 4 || len < g + 2 || d < 3)
        return false;
    if (!advertised.at(d - 3).isDigit() || !advertised.at(d + 3).isDigit())
        return false;

    interfaceType = ZData::InterfaceType::WirelessSensorFirst + StatusCharValue(advertised.at(g + 1));
    subType = 0;
    int cartColour = 2;
    if (g + 2 < len) {
        const int v = StatusCharValue(advertised.at(g + 2));
        // Logged data needs bit 0 set and bit 3 clear: 1 gives true, 9 gives false.
        hasLoggedData = (v & 9) == 1;
        flagB = (v & 2) != 0;
        cartColour = (v & 4) ? 2 : 1;
    } else {
        hasLoggedData = false;
        flagB = false;
    }
    if (interfaceType == ZData::InterfaceType::WirelessRoverly)
        subType = cartColour;
    // For "AB 123-456>K1" the name is "AB 123-456", K adds 10 to the first sensor type, and 1 sets
    // only the logged data flag.
    name = advertised.left(g);
    return true;
}

qint32 IBLEDevice::ConvertUuid(const unsigned char* bytes, int length)
{
    if (!bytes || length <= 0)
        return 0;
    if (bytes[0] == 0x4A) {
        if (length < 6)
            return 0;
        // Only bytes 3 and 5 vary the id: 4A 00 00 01 00 02 becomes 0x4A000102.
        return static_cast<qint32>(0x4A000000u + bytes[3] * 256u + bytes[5]);
    }
    if (length <= 15) {
        if (length < 2)
            return bytes[0];
        return bytes[1] * 256 + bytes[0];
    }
    auto word = [bytes](int at) {
        return quint32(bytes[at]) | quint32(bytes[at + 1]) << 8 | quint32(bytes[at + 2]) << 16
            | quint32(bytes[at + 3]) << 24;
    };
    const quint32 w3 = word(12);
    // Bytes 12 to 15 are the tail of the Bluetooth base UUID, so bytes 2 and 3 hold a short UUID.
    // They are combined as in the short form above: 18 0F gives 0x0F18 either way.
    if (w3 == 0xFB349B5Fu)
        return bytes[2] | bytes[3] << 8;
    return static_cast<qint32>(~(word(0) + word(4) + word(8) + w3));
}
