/*
 * Hashes names and records to 8, 16 or 32 bits with Pearson's table-driven byte hash. One template
 * does the work for both the plain and the case-folding functions. Wider results come from running
 * it again over the same bytes with a different offset on the first one, and joining the outputs
 * with the first run on top. Since names in data files are hashed this way, the table, the offsets
 * and the byte order must stay as they are.
 */
#include "CORE/BLib/Hash.h"

#include <cstring>

// Pearson's published permutation; names hashed with it are stored in data files.
const uint8_t HashBase[256] = {
    1,   87,  49,  12,  176, 178, 102, 166, 121, 193, 6,   84,  249, 230, 44,  163, 14,  197, 213,
    181, 161, 85,  218, 80,  64,  239, 24,  226, 236, 142, 38,  200, 110, 177, 104, 103, 141, 253,
    255, 50,  77,  101, 81,  18,  45,  96,  31,  222, 25,  107, 190, 70,  86,  237, 240, 34,  72,
    242, 20,  214, 244, 227, 149, 235, 97,  234, 57,  22,  60,  250, 82,  175, 208, 5,   127, 199,
    111, 62,  135, 248, 174, 169, 211, 58,  66,  154, 106, 195, 245, 171, 17,  187, 182, 179, 0,
    243, 132, 56,  148, 75,  128, 133, 158, 100, 130, 126, 91,  13,  153, 246, 216, 219, 119, 68,
    223, 78,  83,  88,  201, 99,  122, 11,  92,  32,  136, 114, 52,  10,  138, 30,  48,  183, 156,
    35,  61,  26,  143, 74,  251, 94,  129, 162, 63,  152, 170, 7,   115, 167, 241, 206, 3,   150,
    55,  59,  151, 220, 90,  53,  23,  131, 125, 173, 15,  238, 79,  95,  89,  16,  105, 137, 225,
    224, 217, 160, 37,  123, 118, 73,  2,   157, 46,  116, 9,   145, 134, 228, 207, 212, 202, 215,
    69,  229, 27,  188, 67,  124, 168, 252, 42,  4,   29,  108, 21,  247, 19,  205, 39,  203, 233,
    40,  186, 147, 198, 192, 155, 33,  164, 191, 98,  204, 165, 180, 117, 76,  140, 36,  210, 172,
    41,  54,  159, 8,   185, 232, 113, 196, 231, 47,  146, 120, 51,  65,  28,  144, 254, 221, 93,
    189, 194, 139, 112, 43,  71,  109, 184, 209,
};

namespace {

// Folds ASCII letters alone, whatever the locale; bytes above 127 pass unchanged.
uint8_t upper(uint8_t c) {
    return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c;
}

// Both h and c are bytes, so the index stays within 0 to 255. An empty input gives 0 for any
// offset.
template <bool Fold> uint8_t byteHash(const char* bytes, int length, int offset) {
    uint8_t h = 0;
    for (int i = 0; i < length; ++i) {
        uint8_t c = static_cast<uint8_t>(bytes[i]);
        if constexpr (Fold) {
            // Folding must come before the offset: 'z' plus 1 is '{', which would no longer fold.
            c = upper(c);
        }
        // Changing the first byte is enough to separate the runs. The table is a permutation, so
        // two hashes that differ after one step still differ after the next. The sum wraps at 256.
        if (i == 0) {
            c = static_cast<uint8_t>(c + offset);
        }
        h = HashBase[h ^ c];
    }
    return h;
}

// A single byte 2 looks up entries 2, 3, 4 and 5, which are 49, 12, 176 and 178, and gives
// 0x310CB0B2. wordHash gives the upper half, 0x310C.
template <bool Fold> uint32_t dwordHash(const char* bytes, int length) {
    return static_cast<uint32_t>(byteHash<Fold>(bytes, length, 0)) << 24 |
           static_cast<uint32_t>(byteHash<Fold>(bytes, length, 1)) << 16 |
           static_cast<uint32_t>(byteHash<Fold>(bytes, length, 2)) << 8 |
           byteHash<Fold>(bytes, length, 3);
}

template <bool Fold> uint16_t wordHash(const char* bytes, int length) {
    return static_cast<uint16_t>(byteHash<Fold>(bytes, length, 0) << 8 |
                                 byteHash<Fold>(bytes, length, 1));
}

// The text must be non-null and end in a zero byte.
int textLength(const char* text) {
    return static_cast<int>(std::strlen(text));
}

} // namespace

uint8_t ByteHash(const char* bytes, int length, int offset) {
    return byteHash<false>(bytes, length, offset);
}

uint8_t ByteHashUppercase(const char* bytes, int length, int offset) {
    return byteHash<true>(bytes, length, offset);
}

uint8_t hashByteEncode(const char* text) {
    return byteHash<false>(text, textLength(text), 0);
}

uint16_t hashWordEncode(const char* text) {
    return wordHash<false>(text, textLength(text));
}

int hashDWordEncode(const char* text) {
    return static_cast<int>(dwordHash<false>(text, textLength(text)));
}

uint8_t hashByteEncodeUppercase(const char* text) {
    return byteHash<true>(text, textLength(text), 0);
}

uint16_t hashWordEncodeUppercase(const char* text) {
    return wordHash<true>(text, textLength(text));
}

int hashDWordEncodeUppercase(const char* text) {
    return static_cast<int>(dwordHash<true>(text, textLength(text)));
}

// Not a polynomial CRC but the same four runs as hashDWordEncode. The length is given, so zero
// bytes inside the record are hashed too.
int CreateCRC(const void* data, unsigned length) {
    return static_cast<int>(
        dwordHash<false>(static_cast<const char*>(data), static_cast<int>(length)));
}
