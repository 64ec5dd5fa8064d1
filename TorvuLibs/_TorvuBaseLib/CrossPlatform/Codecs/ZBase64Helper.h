#pragma once

// Base64 (standard alphabet, "=" padding) over caller-owned C buffers. Every
// output is zero-terminated so that it can be used as a C string.
class ZBase64Helper
{
public:
    // The 64 digits followed by the padding character.
    static const char* const mBase64EncodingCharacters;

    // Null for 0 bytes; otherwise room for the text and its terminator,
    // released by the caller with delete[].
    static char* AllocateEncodedBuffer(unsigned int n);
    // Characters of the text for n bytes, terminator not counted.
    static unsigned int GetBase64EncodedSize(unsigned int n);
    // The most bytes n characters decode to, terminator not counted.
    static unsigned int GetBase64DecodedSize(unsigned int n);

    // out must hold GetBase64EncodedSize(n) + 1 characters.
    static void Base64Encode(const unsigned char* data, unsigned int n, char* out);
    // Encodes first followed by second as one stream (a range that wraps
    // around the end of a ring buffer).
    static void Base64Encode(const unsigned char* first, unsigned int firstLength,
                             const unsigned char* second, unsigned int secondLength, char* out);

    // Decodes exactly n characters of text, in groups of four, into out, which
    // must hold GetBase64DecodedSize(n) + 1 bytes; returns the bytes written,
    // terminator not counted. Characters outside the alphabet count as 0.
    // A shorter last group decodes as if padded; a single character is
    // dropped.
    static unsigned int Base64Decode(const char* text, unsigned int n, unsigned char* out);
    // 0-63 for a digit, 64 for "=", 0 for anything else.
    static unsigned char DecodeBase64Character(char c);
};
