#pragma once

#include <QString>
#include <QtGlobal>

#include <array>

// The Kiral interface's 6-byte command blocks (an opcode and five argument
// bytes) and the inquiry reply, without any transport.
namespace KiralProtocol {

using Block = std::array<unsigned char, 6>;

enum Opcode : unsigned char {
    StartSampling = 0x02,
    StopSampling = 0x05,
    ReadSampleData = 0x08,
    LoadSetup = 0x0A,
    OutputFrequency = 0x0D,
    OutputACAmplitude = 0x0E,
    OutputWaveform = 0x0F,
    OutputOff = 0x10,
    OutputDCLevel = 0x11,
    Inquiry = 0x12,
};

constexpr int kInquiryReplySize = 36;
constexpr int kSetupRecordSize = 32;
constexpr int kSampleEndpoint = 0x82;
// What a serial line sends in place of the inquiry block.
constexpr unsigned char kSerialInquiryByte = 0x01;

Block InquiryBlock();
Block SetupBlock();
// Millihertz, big-endian in bytes 1 to 4.
Block OutputFrequencyBlock(double hertz);
// A 12-bit code of volts / 5 * 4095, at most 4095.
Block OutputACAmplitudeBlock(double volts);
// A signed 16-bit code of volts * -32767 / 5, within +-32767.
Block OutputDCVoltageBlock(double volts);
Block OutputWaveformBlock(unsigned char wave);
Block OutputOffBlock();

// True for opcode 0x08 with byte 1 = 0: samples already read by the driver.
bool IsLocalSampleRead(const unsigned char* block);
bool IsSetupBlock(const unsigned char* block);

// A block as a vendor control request (byte 5 is not sent).
struct VendorRequest
{
    int request;
    int value;
    int index;
};
VendorRequest ToVendorRequest(const unsigned char* block);

// The identification texts of a 36-byte inquiry reply; false unless byte 32
// is "U" or "D".
bool ParseInquiry(const unsigned char* reply, int length, QString& vendor, QString& product, QString& revision);

} // namespace KiralProtocol

// The waveform code byte, 0 to 7.
enum KiralWaveType : unsigned char { KiralWaveFirst = 0, KiralWaveLast = 7 };
