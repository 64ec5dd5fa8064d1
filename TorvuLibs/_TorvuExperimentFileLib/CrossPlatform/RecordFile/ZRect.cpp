/*
 * Fills a rectangle from a buffer that may be short: fields that no longer fit become 0, so eight
 * bytes set left and right, clear top and bottom, and answer 8.
 */
#include "RecordFile/ZRect.h"

#include "RecordFile/LittleEndian.h"

// Used by the tests; nothing in the core calls it.
int ZRect::OpenFromBuffer(unsigned char* buffer, int size)
{
    // The record's order, which differs from the constructor's left, top, right, bottom.
    std::int32_t* fields[4] = {&mLeft, &mRight, &mTop, &mBottom};
    int taken = 0;
    for (int i = 0; i < 4; ++i) {
        if (buffer != nullptr && size - 4 * taken >= 4) {
            *fields[i] = static_cast<std::int32_t>(LittleEndian::U32(buffer + 4 * taken));
            ++taken;
        } else {
            *fields[i] = 0;
        }
    }
    return 4 * taken;
}

int ZRect::SaveToBuffer(unsigned char*, int size) const
{
    return size;
}
