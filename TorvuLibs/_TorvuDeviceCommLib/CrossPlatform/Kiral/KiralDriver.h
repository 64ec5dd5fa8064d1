/*
 * Gives the USB and serial transports one set of commands. The helpers build or take a 6-byte
 * block and end in the virtual SendKiralRequest, which a subclass implements for its link. Samples
 * have their own path through GetSampleData.
 */
#pragma once

#include "Kiral/KiralProtocol.h"

#include <QString>

// The older Kiral interface: 6-byte command blocks with an optional data
// phase, carried by USB or a serial line.
class KiralDriver
{
public:
    virtual ~KiralDriver() = default;

    // The command must point to six bytes. The out flag gives the direction of the data phase:
    // true sends data, false fills it.
    virtual bool SendKiralRequest(const unsigned char* command, bool out, void* data, int length, int* transferred,
                                  int timeoutMs) = 0;
    virtual bool GetSampleData(void* buffer, long size, long* got) = 0;
    virtual bool Connect() = 0;

    bool DoCommand(unsigned char b0, unsigned char b1, unsigned char b2, unsigned char b3, unsigned char b4,
                   unsigned char b5, int timeoutMs);
    bool DoWriteCommand(const unsigned char* command, const void* data, int length, int timeoutMs);
    bool DoReadCommand(const unsigned char* command, void* buffer, int length, int timeoutMs);

    bool Inquiry(QString& vendor, QString& product, QString& revision);
    bool SetOutputWaveform(KiralWaveType wave);
    bool SetOutputFrequency(double hertz);
    bool SetOutputACAmplitude(double volts);
    bool SetOutputDCVoltage(double volts);
    bool SetOutputOff();

protected:
    KiralDriver() = default;

private:
    bool SendBlock(const KiralProtocol::Block& block);
};
