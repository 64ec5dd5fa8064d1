#pragma once

#include "Tokens/ZDataToken.h"

// One value of a data set, or a whole data set when the index is -1.
struct ZDataAddress
{
    ZDataAddress() = default;
    ZDataAddress(const ZDataToken& token, qint32 index) : mToken(token), mIndex(index) {}

    bool operator==(const ZDataAddress& other) const { return mToken == other.mToken && mIndex == other.mIndex; }
    bool operator!=(const ZDataAddress& other) const { return !(*this == other); }

    ZDataToken mToken;
    qint32 mIndex = -1;
};
