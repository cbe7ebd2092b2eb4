#pragma once
// SipHash with c compression and d finalization rounds and the 128-bit output, over a byte
// string. The embedded web files are found through SipHash-1-3 (the packer and the program must
// agree bit for bit, so both use this one definition).

#include <cstdint>
#include <string_view>

namespace tolvex::shell {

struct Hash128 {
    std::uint64_t h1 = 0; // the first 64-bit word of the output
    std::uint64_t h2 = 0; // the second
};

Hash128 siphash128(int c_rounds, int d_rounds, std::uint64_t k0, std::uint64_t k1, std::string_view bytes);
std::uint64_t siphash64(int c_rounds, int d_rounds, std::uint64_t k0, std::uint64_t k1,
                        std::string_view bytes);

inline Hash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view bytes) {
    return siphash128(1, 3, k0, k1, bytes);
}

} // namespace tolvex::shell
