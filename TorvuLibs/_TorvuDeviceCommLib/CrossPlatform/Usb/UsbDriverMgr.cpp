/*
 * Fallback for managers that cannot connect a device by name: they yield none.
 */
#include "Usb/UsbDriverMgr.h"

UsbDriver* UsbDriverMgr::ConnectDevice(UsbDriverEventHandler*, QString)
{
    return nullptr;
}
