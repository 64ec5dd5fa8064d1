#pragma once

#include <cstring>
#include <typeinfo>

// The identity of a function or member-function pointer, kept only so that two
// bound calls can be compared. Member-function pointers of different classes
// cannot be compared directly; their bytes and their exact type can.
class ZMethodIdentity
{
public:
    ZMethodIdentity() = default;

    template <typename F>
    static ZMethodIdentity Of(F function)
    {
        static_assert(sizeof(F) <= kMaxSize, "function pointer too large");
        ZMethodIdentity id;
        id.mType = &typeid(F);
        std::memcpy(id.mBytes, &function, sizeof(F));
        id.mSize = sizeof(F);
        return id;
    }

    bool operator==(const ZMethodIdentity& other) const
    {
        if (mType == nullptr || other.mType == nullptr)
            return mType == other.mType;
        return *mType == *other.mType && mSize == other.mSize
            && std::memcmp(mBytes, other.mBytes, mSize) == 0;
    }
    bool operator!=(const ZMethodIdentity& other) const { return !(*this == other); }

private:
    static constexpr unsigned kMaxSize = 4 * sizeof(void*);
    const std::type_info* mType = nullptr;
    unsigned char mBytes[kMaxSize] = {};
    unsigned mSize = 0;
};
