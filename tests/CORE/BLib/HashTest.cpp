/*
 * Checks a table-driven hash at 8, 16 and 32 bits. ByteHash looks up each input byte, XORed with
 * the running value, in HashBase; the wider hashes join its results for first-byte offsets 0 to 3.
 * The tests share no state, so their order does not matter.
 */
#include "CORE/BLib/Hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

TEST(Hash, BaseIsThePublishedPermutation) {
    const uint8_t head[16] = {1,   87,  49, 12, 176, 178, 102, 166,
                              121, 193, 6,  84, 249, 230, 44,  163};
    const uint8_t tail[4] = {71, 109, 184, 209};
    EXPECT_TRUE(std::equal(head, head + 16, HashBase));
    EXPECT_TRUE(std::equal(tail, tail + 4, HashBase + 252));
    std::array<bool, 256> seen{};
    for (int v : HashBase) {
        // With 256 entries in byte range, no repeat means every value occurs exactly once.
        EXPECT_FALSE(seen[v]) << v;
        seen[v] = true;
    }
}

TEST(Hash, WorkedExampleAbc) {
    const uint8_t expected[4] = {223, 149, 102, 73};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(ByteHash("abc", 3, k), expected[k]) << "offset " << k;
    }
    EXPECT_EQ(hashByteEncode("abc"), 223);
    EXPECT_EQ(hashWordEncode("abc"), 0xDF95);
    // Offset 0 lands in the top byte: 223, 149, 102, 73 are DF, 95, 66, 49. The top bit is set, so
    // the signed result is negative.
    EXPECT_EQ(static_cast<uint32_t>(hashDWordEncode("abc")), 0xDF956649u);
    EXPECT_LT(hashDWordEncode("abc"), 0);
    EXPECT_EQ(static_cast<uint32_t>(hashDWordEncodeUppercase("abc")), 0x514B5763u);
    EXPECT_EQ(hashDWordEncode("ABC"), hashDWordEncodeUppercase("abc"));
    EXPECT_EQ(hashWordEncodeUppercase("abc"), 0x514B);
    EXPECT_EQ(hashByteEncodeUppercase("abc"), 0x51);
}

TEST(Hash, EmptyInputIsZeroAtEveryWidth) {
    EXPECT_EQ(hashByteEncode(""), 0);
    EXPECT_EQ(hashWordEncode(""), 0);
    EXPECT_EQ(hashDWordEncode(""), 0);
    EXPECT_EQ(hashByteEncodeUppercase(""), 0);
    EXPECT_EQ(hashWordEncodeUppercase(""), 0);
    EXPECT_EQ(hashDWordEncodeUppercase(""), 0);
    // A zero length gives 0 even with a nonzero offset.
    EXPECT_EQ(ByteHash("abc", 0, 3), 0);
    EXPECT_EQ(CreateCRC("abc", 0), 0);
}

TEST(Hash, UppercaseFoldsOnlyLatinLetters) {
    EXPECT_EQ(hashDWordEncodeUppercase("Guard_Door01"), hashDWordEncodeUppercase("GUARD_DOOR01"));
    EXPECT_NE(hashDWordEncode("Guard_Door01"), hashDWordEncode("GUARD_DOOR01"));
    // '{' and '`' sit next to the letters and must not be folded.
    EXPECT_NE(hashDWordEncodeUppercase("{`"), hashDWordEncode("[@"));
    // Subtracting 32 would turn '{' (123) into '[' (91) and '`' (96) into '@' (64).
    EXPECT_EQ(hashDWordEncodeUppercase("{`"), hashDWordEncode("{`"));
    const char high[] = {'X', static_cast<char>(200), '9', 0};
    EXPECT_EQ(hashDWordEncodeUppercase(high), hashDWordEncode(high));
    EXPECT_EQ(ByteHashUppercase(high, 3, 2), ByteHash(high, 3, 2));
}

TEST(Hash, OffsetWrapsOnTheFirstByteOnly) {
    // 255 + 1 wraps to 0; the second byte takes no offset.
    const char a[] = {static_cast<char>(255), 'q', 0};
    const char b[] = {0, 'q', 0};
    EXPECT_EQ(ByteHash(a, 2, 1), ByteHash(b, 2, 0));
    // HashBase[0] is 1 and 'q' is 113, so the last lookup is at 1 ^ 113 = 112.
    EXPECT_EQ(ByteHash(a, 2, 1), HashBase[HashBase[0] ^ 'q']);
}

TEST(Hash, CreateCrcCoversAnyBytes) {
    const uint8_t abc[3] = {97, 98, 99};
    EXPECT_EQ(CreateCRC(abc, 3), hashDWordEncode("abc"));
    // Zero bytes are data, not terminators.
    const uint8_t withZero[4] = {97, 0, 98, 0};
    // A hash that stopped at the first zero would give both calls the value of "a".
    EXPECT_NE(CreateCRC(withZero, 4), CreateCRC(withZero, 1));
    EXPECT_EQ(CreateCRC(withZero, 1), hashDWordEncode("a"));
}

} // namespace
