#pragma once

#include "Interfaces/TorvuInterface.h"

// An Ohaus balance on a serial cable (type 18).
class OhausInterface : public TorvuInterface
{
public:
    OhausInterface();

    // The serial line it talks on; not owned.
    void SetSerialDriver(ISerialPort* port) override { mSerialPort = port; }
    ISerialPort* GetSerialDriver() const override { return mSerialPort; }

private:
    ISerialPort* mSerialPort = nullptr;
};
