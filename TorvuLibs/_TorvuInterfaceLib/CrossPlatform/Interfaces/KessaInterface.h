#pragma once

#include "Interfaces/TorvuInterface.h"

// The older Kessa interface (type 10).
class KessaInterface : public TorvuInterface
{
public:
    KessaInterface();

    // The serial line it talks on; not owned.
    void SetSerialDriver(ISerialPort* port) override { mSerialPort = port; }
    ISerialPort* GetSerialDriver() const override { return mSerialPort; }

private:
    ISerialPort* mSerialPort = nullptr;
};
