/*
 * Answers whether a USB vendor id is the maker's. The first query reads the build value and the
 * user setting and caches the result under a mutex. SetMakerVendorID fills the same cache, so
 * later edits of the setting have no effect on a running process.
 */
#include "Usb/UsbVendorSettings.h"

#include "Settings/ZSettings.h"

#include "Threads/ZMutex.h"
#include <QString>

#ifndef OSTRANA_USB_VENDOR_ID
#define OSTRANA_USB_VENDOR_ID 0
#endif

namespace {

ZMutex gMutex;
bool gLoaded = false;
int gVendorID = 0;

int ReadConfiguredVendorID()
{
    int vendorID = OSTRANA_USB_VENDOR_ID;
    ZSettings settings(QSettings::UserScope);
    const QString text = settings.value(QStringLiteral("Hardware/UsbVendorID")).toString().trimmed();
    if (!text.isEmpty()) {
        bool ok = false;
        // Base 0 goes by the prefix: "0x10" gives 16, "10" gives 10, and a leading zero means
        // octal, so "010" gives 8.
        const int value = text.toInt(&ok, 0);
        // Unreadable or out-of-range text keeps the build value, while an explicit 0 overrides it
        // and leaves no maker id.
        if (ok && value >= 0 && value <= 0xFFFF)
            vendorID = value;
    }
    return vendorID & 0xFFFF;
}

} // namespace

int UsbVendorSettings::GetMakerVendorID()
{
    ZMutexLocker lock(&gMutex);
    if (!gLoaded) {
        gVendorID = ReadConfiguredVendorID();
        gLoaded = true;
    }
    return gVendorID;
}

// Lets the tests set this up their own way; the product never changes it.
void UsbVendorSettings::SetMakerVendorID(int vendorID)
{
    ZMutexLocker lock(&gMutex);
    gVendorID = vendorID & 0xFFFF;
    gLoaded = true;
}

bool UsbVendorSettings::IsMakerVendorID(int vendorID)
{
    const int maker = GetMakerVendorID();
    return maker != 0 && vendorID == maker;
}
