#pragma once

#include "Trelis/TrelisDriver.h"
#include "Usb/FakeUsbDriver.h"

#include <gtest/gtest.h>

#include <functional>

// One driver call and the single vendor request it must make.
struct TrelisVendorRequestCase
{
    const char* name;
    std::function<bool(TrelisDriver&)> call;
    bool in;
    int request;
    int value;
    int index;
    int length;
    const char* data; // hex
};

// Checks that the device saw exactly the case's request.
inline void ExpectOnlyVendorRequest(const FakeUsbDriver& device, const TrelisVendorRequestCase& c)
{
    const auto calls = device.GetVendorCalls();
    ASSERT_EQ(calls.size(), 1u) << c.name;
    EXPECT_EQ(calls[0].in, c.in) << c.name;
    EXPECT_EQ(calls[0].request, c.request) << c.name;
    EXPECT_EQ(calls[0].value, c.value) << c.name;
    EXPECT_EQ(calls[0].index, c.index) << c.name;
    EXPECT_EQ(calls[0].length, c.length) << c.name;
    EXPECT_EQ(calls[0].data.toHex(), QByteArray(c.data)) << c.name;
}
