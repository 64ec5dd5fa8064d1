#pragma once

#include "Usb/UsbDriverMgr.h"

#include <vector>

// Records the drivers a manager reports as added and removed, in order.
class RecordingUsbHandler : public UsbDriverEventHandler
{
public:
    void OnDeviceAdded(UsbDriver* driver) override { added.push_back(driver); }
    void OnDeviceRemoved(UsbDriver* driver) override { removed.push_back(driver); }
    std::vector<UsbDriver*> added;
    std::vector<UsbDriver*> removed;
};
