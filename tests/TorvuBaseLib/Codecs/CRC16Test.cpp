/*
 * Checks CRC16 against Modbus check values, and that a zero or negative length yields the initial
 * value 0xFFFF without using the byte.
 */
#include "Codecs/CRC16.h"

#include <gtest/gtest.h>

namespace {

TEST(CRC16Test, ModbusCheckValues)
{
    const unsigned char request[] = {0x01, 0x03, 0x07, 0x00, 0x00, 0x02};
    EXPECT_EQ(CRC16(request, 6), 0x7FC5);
    const unsigned char digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(CRC16(digits, 9), 0x4B37);
}

TEST(CRC16Test, NoBytesGiveTheInitialValue)
{
    const unsigned char byte = 0x55;
    EXPECT_EQ(CRC16(&byte, 0), 0xFFFF);
    EXPECT_EQ(CRC16(&byte, -3), 0xFFFF);
}

} // namespace
