/*
 * Checks the SipHash functions against fixed reference outputs: 64-bit SipHash-2-4 over counting
 * messages of several lengths, and 128-bit outputs of the 2-4 and 1-3 variants on the empty
 * message. Two helpers build the inputs and lay the 128-bit result out as bytes for comparison.
 */
#include "shell/siphash.h"

#include <array>
#include <gtest/gtest.h>
#include <string>

namespace tolvex::shell {
namespace {

// The reference key 00 01 .. 0f and the message 00 01 .. (n-1).
constexpr std::uint64_t kK0 = 0x0706050403020100ULL;
constexpr std::uint64_t kK1 = 0x0f0e0d0c0b0a0908ULL;

// Byte i has value i; every length tested stays below 64, so no byte is large enough to wrap
// through signed char.
std::string counting(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s.push_back(static_cast<char>(i));
    return s;
}

// Writes h1 then h2, each least significant byte first; h1 = 0x0201 gives out[0] = 1 and out[1] =
// 2.
std::array<unsigned char, 16> bytes_of(Hash128 h) {
    std::array<unsigned char, 16> out{};
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<unsigned char>(h.h1 >> (8 * i));
        out[8 + i] = static_cast<unsigned char>(h.h2 >> (8 * i));
    }
    return out;
}

TEST(SipHash, MatchesTheReferenceVectorsOf24) {
    // Lengths cover the empty message, a partial word, one word and a word plus a tail.
    struct Case {
        std::size_t length;
        std::uint64_t hash;
    };
    static constexpr std::array<Case, 6> kCases{{
        {0, 0x726fdb47dd0e0e31ULL},
        {1, 0x74f839c593dc67fdULL},
        {7, 0xab0200f58b01d137ULL},
        {8, 0x93f5f5799a932462ULL},
        {15, 0xa129ca6149be45e5ULL},
        {63, 0x958a324ceb064572ULL},
    }};
    for (const auto& c : kCases) {
        // Tags any failure with the message length so the failing case can be identified.
        SCOPED_TRACE(c.length);
        EXPECT_EQ(siphash64(2, 4, kK0, kK1, counting(c.length)), c.hash);
    }
}

TEST(SipHash, WideOutputMatchesTheReference) {
    const std::array<unsigned char, 16> sip24{163, 129, 127, 4,  186, 37, 168, 230,
                                              109, 246, 114, 20, 199, 85, 2,   147};
    const std::array<unsigned char, 16> sip13{231, 126, 188, 178, 39,  136, 165, 190,
                                              253, 98,  219, 106, 221, 48,  48,  1};
    EXPECT_EQ(bytes_of(siphash128(2, 4, kK0, kK1, "")), sip24);
    // siphash13_128 takes no round counts, so it has its own expected table.
    EXPECT_EQ(bytes_of(siphash13_128(kK0, kK1, "")), sip13);
}

} // namespace
} // namespace tolvex::shell
