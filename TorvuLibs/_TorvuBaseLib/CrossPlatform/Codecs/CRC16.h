#pragma once

#include <QtGlobal>

// CRC-16/MODBUS: reflected polynomial 0xA001, initial value 0xFFFF, no final XOR.
// A length of 0 or less gives the initial value.
quint16 CRC16(const unsigned char* bytes, int length);
