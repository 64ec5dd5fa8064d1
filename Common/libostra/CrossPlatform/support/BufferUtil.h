#pragma once

#include <string>

// Text helpers over raw bytes: hexadecimal dump and parse, and conversions
// between UTF-8, little-endian UTF-16 and Latin-1.
class BufferUtil
{
public:
    // Two lower-case digits per byte, the pairs separated by one blank, then a
    // terminating 0 (3n bytes); the empty text and 0 for n below 1.
    // Part of the operations this class offers; only the tests call it today.
    static int bufferToString(char* text, const void* data, int n);
    // Parses n characters of hexadecimal text; digits pair by their position
    // (even: high half, next odd: low half and the byte is stored); ",", ".",
    // ":" and white space take a position and are skipped. Returns the bytes
    // written, negated when an invalid character stopped the parse.
    // Part of the operations this class offers; only the tests call it today.
    static int parseHex(unsigned char* bytes, const char* text, int n);
    // Decodes n bytes of UTF-8 into UTF-16 units ending with a 0 unit; count
    // receives the units including that 0. With a null array only the count.
    // Part of the operations this class offers; only the tests call it today.
    static void convertUtf8ToUtf16(wchar_t* units, int* count, const void* utf8, int n);
    // Appends the UTF-8 form of byteCount bytes of little-endian UTF-16. The
    // length of out; -2 when the data ends after a high surrogate, -1 when a
    // high surrogate has no low one after it (out keeps the text before).
    static int convertUtf16ToUtf8(std::string& out, const void* utf16, int byteCount);
    // Appends the bytes of in up to its first 0, each byte from 0x80 as two.
    // Part of the operations this class offers; only the tests call it today.
    static void convertLatin1ToUtf8(std::string& out, const std::string& in);
};
