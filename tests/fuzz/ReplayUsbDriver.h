#pragma once
// A USB transport that plays back fuzz input as the device's replies. A reply
// is a length byte (0xFF: the transfer fails) and up to that many bytes; the
// transport hands over no more than the request asked for, as a real one does.
#include "Usb/UsbDriver.h"

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace OstranaFuzz {

class ReplayUsbDriver : public UsbDriver
{
public:
    void Load(const uint8_t* data, size_t size, int productID, int transport)
    {
        mData = data;
        mSize = size;
        mAt = 0;
        mProductID = productID;
        mTransport = transport;
    }
    void SetVendorID(int vendor) { mVendor = vendor; }
    // Out requests then use up a reply too; only whether it failed counts.
    void SetOutRequestsReplied(bool replied) { mOutReplied = replied; }

    bool AtEnd() const { return mAt >= mSize; }
    int NextByte() { return mAt < mSize ? mData[mAt++] : -1; }

    int GetVendorID() override { return mVendor; }
    int GetProductID() override { return mProductID; }
    int GetTransportType() override { return mTransport; }
    bool VendorRequestIn(int, int, int, void* data, int length, int* received) override
    {
        return Reply(data, length, received);
    }
    bool VendorRequestOut(int, int, int, const void*, int) override
    {
        return mOutReplied ? Reply(nullptr, 0, nullptr) : true;
    }
    bool BulkReadRequest(int, void* data, int length, int* received) override
    {
        return Reply(data, length, received);
    }
    bool BulkWriteRequest(int, const void*, int length, int* written) override
    {
        if (written)
            *written = length;
        return true;
    }
    bool ClearEpStall(int) override { return true; }

private:
    bool Reply(void* data, int length, int* received)
    {
        if (received)
            *received = 0;
        const int header = NextByte();
        if (header < 0 || header == 0xFF)
            return false;
        const int available = qMin(header, int(mSize - mAt));
        const int n = data ? qMin(available, qMax(0, length)) : 0;
        if (n > 0)
            std::memcpy(data, mData + mAt, size_t(n));
        mAt += size_t(available);
        if (received)
            *received = n;
        return true;
    }

    const uint8_t* mData = nullptr;
    size_t mSize = 0;
    size_t mAt = 0;
    int mVendor = 0;
    int mProductID = 0;
    int mTransport = 1;
    bool mOutReplied = false;
};

} // namespace OstranaFuzz
