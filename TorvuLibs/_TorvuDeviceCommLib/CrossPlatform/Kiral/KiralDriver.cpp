#include "Kiral/KiralDriver.h"

using namespace KiralProtocol;

// Offered with KiralDriver's interface; only the tests ask for it.
bool KiralDriver::DoCommand(unsigned char b0, unsigned char b1, unsigned char b2, unsigned char b3,
                            unsigned char b4, unsigned char b5, int timeoutMs)
{
    const unsigned char block[6] = {b0, b1, b2, b3, b4, b5};
    return SendKiralRequest(block, true, nullptr, 0, nullptr, timeoutMs);
}

// Offered with KiralDriver's interface; only the tests ask for it.
bool KiralDriver::DoWriteCommand(const unsigned char* command, const void* data, int length, int timeoutMs)
{
    return SendKiralRequest(command, true, const_cast<void*>(data), length, nullptr, timeoutMs);
}

bool KiralDriver::DoReadCommand(const unsigned char* command, void* buffer, int length, int timeoutMs)
{
    int transferred = 0;
    return SendKiralRequest(command, false, buffer, length, &transferred, timeoutMs);
}

bool KiralDriver::Inquiry(QString& vendor, QString& product, QString& revision)
{
    unsigned char reply[kInquiryReplySize] = {};
    const Block block = InquiryBlock();
    if (!DoReadCommand(block.data(), reply, kInquiryReplySize, 500))
        return false;
    return ParseInquiry(reply, kInquiryReplySize, vendor, product, revision);
}

bool KiralDriver::SendBlock(const Block& block)
{
    return SendKiralRequest(block.data(), true, nullptr, 0, nullptr, 0);
}

// Offered with KiralDriver's interface; nothing here asks for it yet.
bool KiralDriver::SetOutputWaveform(KiralWaveType wave)
{
    return SendBlock(OutputWaveformBlock(wave));
}

// Offered with KiralDriver's interface; only the tests ask for it.
bool KiralDriver::SetOutputFrequency(double hertz)
{
    return SendBlock(OutputFrequencyBlock(hertz));
}

// Offered with KiralDriver's interface; nothing here asks for it yet.
bool KiralDriver::SetOutputACAmplitude(double volts)
{
    return SendBlock(OutputACAmplitudeBlock(volts));
}

// Offered with KiralDriver's interface; only the tests ask for it.
bool KiralDriver::SetOutputDCVoltage(double volts)
{
    return SendBlock(OutputDCVoltageBlock(volts));
}

// Offered with KiralDriver's interface; only the tests ask for it.
bool KiralDriver::SetOutputOff()
{
    return SendBlock(OutputOffBlock());
}
