#pragma once

// The maker's USB vendor id, a deployment value: the build's
// OSTRANA_USB_VENDOR_ID, overridden by the setting "Hardware/UsbVendorID"
// (decimal or 0x-prefixed hexadecimal). 0 means none is configured, and then
// no device is taken for one of the maker's.
class UsbVendorSettings
{
public:
    static int GetMakerVendorID();
    // Replaces the configured value for the rest of the process.
    static void SetMakerVendorID(int vendorID);
    // True for a non-zero id equal to the configured one.
    static bool IsMakerVendorID(int vendorID);

    static constexpr int kEzUsbVendorID = 0x0547;
    static constexpr int kSpectrometerVendorID = 0x2457;
};
