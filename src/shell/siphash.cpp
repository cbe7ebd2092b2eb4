/*
 * Computes keyed SipHash digests of a byte string with caller-chosen compression and finalization
 * round counts, in 64-bit and 128-bit forms. absorb() seeds the four-word State from the key and
 * the SipHash constants, then feeds it each 8-byte little-endian word and a final length word.
 * Each public function then xors its own value into v2, runs the finalization rounds and folds the
 * state with sum().
 */
#include "shell/siphash.h"

#include <bit>

namespace tolvex::shell {
namespace {

struct State {
    std::uint64_t v0, v1, v2, v3;

    // One SipRound, which mixes the state with additions, rotations and xors.
    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }
    void rounds(int n) {
        for (int i = 0; i < n; ++i)
            round();
    }
    std::uint64_t sum() const { return v0 ^ v1 ^ v2 ^ v3; }
};

// Reads n bytes, at most 8, as a little-endian word; absent high bytes stay zero.
std::uint64_t load_le(const unsigned char* p, std::size_t n) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < n; ++i)
        word |= std::uint64_t(p[i]) << (8 * i);
    return word;
}

// Absorbs the message and the length word; the caller finalizes.
State absorb(int c_rounds, std::uint64_t k0, std::uint64_t k1, std::string_view bytes, bool wide) {
    State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
            k1 ^ 0x7465646279746573ULL};
    // Only the 128-bit form does this, so its output differs from the 64-bit one under the same
    // key.
    if (wide)
        s.v1 ^= 0xee;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t whole = bytes.size() / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8) {
        const std::uint64_t m = load_le(p + i, 8);
        s.v3 ^= m;
        s.rounds(c_rounds);
        s.v0 ^= m;
    }
    // The top byte carries the length modulo 256 and the low bytes carry the 0 to 7 leftover
    // bytes. For example, 11 input bytes give one whole word, then a last word with 3 tail bytes
    // and 0x0b on top. Empty input gives a last word of 0.
    const std::uint64_t last =
        (std::uint64_t(bytes.size() & 0xff) << 56) | load_le(p + whole, bytes.size() - whole);
    s.v3 ^= last;
    s.rounds(c_rounds);
    s.v0 ^= last;
    return s;
}

} // namespace

Hash128 siphash128(int c_rounds, int d_rounds, std::uint64_t k0, std::uint64_t k1, std::string_view bytes) {
    State s = absorb(c_rounds, k0, k1, bytes, true);
    s.v2 ^= 0xee;
    s.rounds(d_rounds);
    Hash128 out;
    out.h1 = s.sum();
    // h2 continues from the state that produced h1, after its own xor into v1.
    s.v1 ^= 0xdd;
    s.rounds(d_rounds);
    out.h2 = s.sum();
    return out;
}

std::uint64_t siphash64(int c_rounds, int d_rounds, std::uint64_t k0, std::uint64_t k1,
                        std::string_view bytes) {
    State s = absorb(c_rounds, k0, k1, bytes, false);
    s.v2 ^= 0xff;
    s.rounds(d_rounds);
    return s.sum();
}

} // namespace tolvex::shell
