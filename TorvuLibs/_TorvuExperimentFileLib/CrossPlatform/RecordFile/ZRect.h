#pragma once

#include <cstdint>

// A rectangle record; right and bottom are inclusive.
class ZRect
{
public:
    ZRect() = default;
    ZRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
        : mLeft(left), mTop(top), mRight(right), mBottom(bottom)
    {
    }

    // Up to four int32 in the order left, right, top, bottom; answers the
    // bytes taken.
    int OpenFromBuffer(unsigned char* buffer, int size);
    // Rectangles are never written: nothing is written, the capacity answered.
    int SaveToBuffer(unsigned char* buffer, int size) const;

    // Used by the tests; nothing in the core calls it.
    std::int32_t Width() const { return mRight - mLeft + 1; }
    std::int32_t Height() const { return mBottom - mTop + 1; }

    std::int32_t mLeft = 0;
    std::int32_t mTop = 0;
    std::int32_t mRight = -1;
    std::int32_t mBottom = -1;
};
