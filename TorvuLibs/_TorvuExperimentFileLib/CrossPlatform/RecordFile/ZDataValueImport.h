#pragma once

#include "RecordFile/ZString.h"

#include <cstdint>

// A data-value record: a number, a text, or both.
class ZDataValueImport
{
public:
    static constexpr std::uint32_t kHasValue = 4;

    ZDataValueImport();
    ~ZDataValueImport();
    ZDataValueImport(const ZDataValueImport&) = delete;
    ZDataValueImport& operator=(const ZDataValueImport&) = delete;

    int Init();
    // The buffer form's size, or 0 (nothing written) when it does not fit.
    int SaveToBuffer(unsigned char* buffer, int capacity) const;
    // Always answers size.
    int OpenFromBuffer(unsigned char* buffer, int size);

    // Takes ownership of text (may be null).
    void SetText(ZString* text);

    double mValue = 0.0;
    ZString* mText = nullptr;
    std::uint32_t mAttributes = 0;
};
