#pragma once

#include "Kiral/KiralDriver.h"

#include <atomic>

class ISerialPort;

// The Kiral interface on a serial line: blocks and data written to the port,
// samples read from it on demand.
class KiralSerialDriver : public KiralDriver
{
public:
    KiralSerialDriver() = default;

    void SetSerialPort(ISerialPort* port) { mPort = port; }
    // The tests read the state through it; the product keeps it to itself.
    bool IsSampling() const { return mSampling; }

    bool SendKiralRequest(const unsigned char* command, bool out, void* data, int length, int* transferred,
                          int timeoutMs) override;
    bool GetSampleData(void* buffer, long size, long* got) override;
    // 19200 baud 8N1 and an inquiry.
    bool Connect() override;

private:
    std::atomic<bool> mSampling{false};
    ISerialPort* mPort = nullptr;
};
