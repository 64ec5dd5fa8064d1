#pragma once

#include <QByteArray>
#include <QString>

// The Kessa interface's serial commands and replies, without any port.
namespace KessaProtocol {

enum Command : unsigned char {
    Identify = 0x01,
    Download = 0x02,
    Execute = 0x03,
    InputSelect = 0x11,
    SamplePeriods = 0x12,
    Trigger = 0x13,
    RmsResolution = 0x14,
    StartSampling = 0x21,
    StopSampling = 0x22,
    OneShotSample = 0x27,
};

constexpr int kIdentifyReplySize = 31;
constexpr int kMaxBlockData = 240;
constexpr int kLoadAddress = 512;
constexpr int kPatchSize = 118;
constexpr int kPatchSpeedByte = 35;
constexpr unsigned char kPatchSpeed125000 = 3;
constexpr unsigned char kPatchSpeed19200 = 25;
constexpr int kFirmwareWindow = 16384;

// Header {0x02, n + 4, address bits 23-16, 15-8, 7-0}, the n data bytes and
// the checksum the interface echoes.
QByteArray DownloadBlock(int address, const unsigned char* data, int n);
// The one's complement of the 8-bit sum of the four header bytes after 0x02
// and the data bytes.
unsigned char DownloadChecksum(int address, const unsigned char* data, int n);

QByteArray SamplePeriodsCommand(int first, int second, int count, bool flag);
QByteArray InputSelectCommand(int channel, int selection);
QByteArray TriggerCommand(int channel, bool edge, int level);
QByteArray RmsResolutionCommand(int resolution);

struct Identity
{
    QString model;
    QString version;
    QString kind;
};
// The fields of the first count bytes of a reply (count at most 31).
Identity ParseIdentify(const unsigned char* reply, int count);
bool IsKessa(const Identity& identity);

} // namespace KessaProtocol
