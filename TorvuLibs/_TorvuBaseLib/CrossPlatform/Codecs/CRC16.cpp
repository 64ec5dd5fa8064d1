/*
 * Computes a 16-bit checksum byte by byte, replacing eight shift steps per byte with one lookup in
 * a table built once.
 */
#include "Codecs/CRC16.h"

namespace {
struct Crc16Table
{
    quint16 v[256];
    Crc16Table()
    {
        for (int i = 0; i < 256; ++i) {
            quint16 crc = quint16(i);
            // Bits leave at the low end: entry 1 becomes 0xC0C1.
            for (int b = 0; b < 8; ++b)
                crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
            v[i] = crc;
        }
    }
};
const Crc16Table kCrcTable;
} // namespace

quint16 CRC16(const unsigned char* bytes, int length)
{
    quint16 crc = 0xFFFF;
    for (int i = 0; i < length; ++i)
        crc = quint16((crc >> 8) ^ kCrcTable.v[(crc ^ bytes[i]) & 0xFF]);
    return crc;
}
