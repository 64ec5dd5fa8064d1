// Decodes the input as text of exactly its own length into a buffer of
// exactly the advertised size, and checks that encoding then decoding the
// input gives it back.
#include "Codecs/ZBase64Helper.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    const unsigned int n = unsigned(size);

    char* text = new char[n ? n : 1];
    if (n)
        std::memcpy(text, data, n);
    const unsigned int room = ZBase64Helper::GetBase64DecodedSize(n);
    unsigned char* decoded = new unsigned char[room + 1];
    const unsigned int written = ZBase64Helper::Base64Decode(text, n, decoded);
    if (written > room || decoded[written] != 0)
        std::abort();
    delete[] decoded;
    delete[] text;

    const unsigned int split = n ? data[0] % (n + 1) : 0;
    char* encoded = new char[ZBase64Helper::GetBase64EncodedSize(n) + 1];
    ZBase64Helper::Base64Encode(data, split, data + split, n - split, encoded);
    const unsigned int length = unsigned(std::strlen(encoded));
    if (length != ZBase64Helper::GetBase64EncodedSize(n))
        std::abort();
    unsigned char* back = new unsigned char[ZBase64Helper::GetBase64DecodedSize(length) + 1];
    const unsigned int backLength = ZBase64Helper::Base64Decode(encoded, length, back);
    if (backLength != n || (n && std::memcmp(back, data, n) != 0))
        std::abort();
    delete[] back;
    delete[] encoded;
    return 0;
}
