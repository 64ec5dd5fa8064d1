/*
 * Turns a number and a text into a flat record and back. The record holds four bytes of
 * attributes, then an eight-byte number if kHasValue is set, then the text as 16-bit units up to
 * the end, without a length or a terminator.
 */
#include "RecordFile/ZDataValueImport.h"

#include "RecordFile/LittleEndian.h"

ZDataValueImport::ZDataValueImport() = default;

ZDataValueImport::~ZDataValueImport()
{
    delete mText;
}

int ZDataValueImport::Init()
{
    mValue = 0.0;
    SetText(nullptr);
    mAttributes = 0;
    return 0;
}

void ZDataValueImport::SetText(ZString* text)
{
    // Passing the held text again must not delete it.
    if (text != mText)
        delete mText;
    mText = text;
}

int ZDataValueImport::SaveToBuffer(unsigned char* buffer, int capacity) const
{
    const bool hasValue = (mAttributes & kHasValue) != 0;
    const long long units = mText != nullptr ? mText->mString.size() : 0;
    // With a number and three units of text this is 4 + 8 + 6 = 18 bytes.
    const long long size = 4 + (hasValue ? 8 : 0) + 2 * units;
    if (buffer == nullptr || size > capacity)
        return 0;
    LittleEndian::PutU32(buffer, mAttributes);
    unsigned char* p = buffer + 4;
    if (hasValue) {
        LittleEndian::PutF64(p, mValue);
        p += 8;
    }
    for (long long i = 0; i < units; ++i, p += 2)
        LittleEndian::PutU16(p, mText->mString.at(static_cast<int>(i)).unicode());
    return static_cast<int>(size);
}

int ZDataValueImport::OpenFromBuffer(unsigned char* buffer, int size)
{
    if (buffer == nullptr || size <= 0) {
        mValue = 0.0;
        SetText(nullptr);
        return size;
    }
    int textStart = 0;
    // Too short for attributes: the old ones stay, and the bytes are read as text from offset 0.
    if (size < 4) {
        mValue = 0.0;
    } else {
        mAttributes = LittleEndian::U32(buffer);
        const int remaining = size - 4;
        if ((mAttributes & kHasValue) == 0 || remaining < 8) {
            mValue = 0.0;
            textStart = 4;
        } else if (size >= 20 && LittleEndian::U32(buffer + 8) == 0xCCCCCCCCu) {
            // The marker at offset 8 tells of a layout with eight more bytes between attributes
            // and number, so the text starts at 20 instead of 12.
            mValue = LittleEndian::F64(buffer + 12);
            textStart = 20;
        } else {
            mValue = LittleEndian::F64(buffer + 4);
            textStart = 12;
        }
    }
    const int left = size - textStart;
    if (left <= 0) {
        SetText(nullptr);
        return size;
    }
    QString text;
    text.reserve(left / 2);
    // A last odd byte is no whole unit and is dropped.
    for (int i = 0; i + 1 < left; i += 2)
        text.append(QChar(LittleEndian::U16(buffer + textStart + i)));
    SetText(new ZString(text));
    return size;
}
