/*
 * Reads a minisign public key and signature, each given as a base64-encoded whole file. It checks
 * that both carry the expected algorithm tags and the same key id, then keeps the raw key,
 * signature, global signature and trusted comment together with a BLAKE2b hash state. begin must
 * succeed first. put then feeds the data, in order, into that hash. finish verifies the Ed25519
 * signature over the 64-byte digest, then the global signature over the signature followed by the
 * trusted comment. verify_minisign runs these three steps over a buffer held whole.
 */
#include "shell/update/minisign.h"

#include <optional>
#include <sodium.h>
#include <string>
#include <vector>

namespace tolvex::shell {
namespace {

// Both blobs start with a two-byte algorithm tag and then this key id, so a key decodes to 2 + 8 +
// 32 = 42 bytes and a signature to 2 + 8 + 64 = 74.
constexpr std::size_t kKeyIdSize = 8;
constexpr std::string_view kNotSignature = "the update signature is not a minisign signature";

// The output buffer is sized to the input, which always suffices because base64 decodes to fewer
// bytes. The end check rejects text that libsodium stopped reading before its last character.
std::optional<std::string> base64_decode(std::string_view text) {
    std::string out(text.size(), '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                          nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    out.resize(length);
    return out;
}

// Strips a trailing carriage return from each line so CRLF files read the same. Blank lines are
// kept so the indices stay fixed, and a final newline adds no empty line: "a\r\nb\n" gives {"a",
// "b"}.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The signature must be crypto_sign_BYTES long and the key crypto_sign_PUBLICKEYBYTES long;
// begin's size checks ensure both for the values it stores.
bool verify(const std::string& signature, const std::string& message, const std::string& key) {
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                       reinterpret_cast<const unsigned char*>(key.data())) == 0;
}

} // namespace

// Held behind a pointer, so the header needs no libsodium types and moving a check moves only the
// pointer.
struct MinisignCheck::Signed {
    std::string public_key;
    std::string signature; // over the data's hash
    std::string global;    // over the signature and the trusted comment
    std::string trusted_comment;
    crypto_generichash_state hash;
};

MinisignCheck::MinisignCheck(std::unique_ptr<Signed> signed_data) : signed_(std::move(signed_data)) {}
MinisignCheck::MinisignCheck(MinisignCheck&&) noexcept = default;
MinisignCheck& MinisignCheck::operator=(MinisignCheck&&) noexcept = default;
MinisignCheck::~MinisignCheck() = default;

Result<MinisignCheck> MinisignCheck::begin(std::string_view signature_file_base64,
                                           std::string_view public_key_file_base64) {
    if (sodium_init() < 0)
        return Err("the signature check is not available");
    const auto key_file = base64_decode(public_key_file_base64);
    const auto key_lines = key_file ? lines_of(*key_file) : std::vector<std::string>();
    // The first line of a key file is a comment and the second holds the key.
    const auto key = key_lines.size() >= 2 ? base64_decode(key_lines[1]) : std::nullopt;
    if (!key || key->size() != 2 + kKeyIdSize + crypto_sign_PUBLICKEYBYTES || key->substr(0, 2) != "Ed")
        return Err("the update key is not a minisign public key");

    const auto signature_file = base64_decode(signature_file_base64);
    const auto lines = signature_file ? lines_of(*signature_file) : std::vector<std::string>();
    constexpr std::string_view kTrusted = "trusted comment: ";
    // A signature file holds, in order, a comment, the signature, the trusted comment and the
    // global signature; fewer than four lines, or a third line without the prefix, is not one.
    if (lines.size() < 4 || !lines[2].starts_with(kTrusted))
        return Err(std::string(kNotSignature));
    const auto signature = base64_decode(lines[1]);
    const auto global = base64_decode(lines[3]);
    if (!signature || signature->size() != 2 + kKeyIdSize + crypto_sign_BYTES || !global ||
        global->size() != crypto_sign_BYTES)
        return Err(std::string(kNotSignature));

    const std::string algorithm = signature->substr(0, 2);
    // "Ed" marks a signature over the data itself and "ED" one over its BLAKE2b hash; only the
    // latter can be checked piece by piece.
    if (algorithm == "Ed")
        return Err("the update signature is a legacy minisign signature");
    if (algorithm != "ED")
        return Err(std::string(kNotSignature));
    if (signature->substr(2, kKeyIdSize) != key->substr(2, kKeyIdSize))
        return Err("the update was signed with another key");
    auto signed_data = std::make_unique<Signed>();
    signed_data->public_key = key->substr(2 + kKeyIdSize);
    signed_data->signature = signature->substr(2 + kKeyIdSize);
    signed_data->global = *global;
    signed_data->trusted_comment = lines[2].substr(kTrusted.size());
    // No key and the 64-byte output length, which is the hash a prehashed signature covers.
    crypto_generichash_init(&signed_data->hash, nullptr, 0, crypto_generichash_BYTES_MAX);
    return MinisignCheck(std::move(signed_data));
}

void MinisignCheck::put(std::string_view piece) {
    crypto_generichash_update(&signed_->hash, reinterpret_cast<const unsigned char*>(piece.data()),
                              piece.size());
}

// Finalizing spends the hash state, so finish is meant to be called once. The data signature is
// checked before the comment's, and the first failure is the one reported.
Result<void> MinisignCheck::finish() {
    std::string digest(crypto_generichash_BYTES_MAX, '\0');
    crypto_generichash_final(&signed_->hash, reinterpret_cast<unsigned char*>(digest.data()), digest.size());
    if (!verify(signed_->signature, digest, signed_->public_key))
        return Err("the update's signature does not match");
    if (!verify(signed_->global, signed_->signature + signed_->trusted_comment, signed_->public_key))
        return Err("the update's signature comment does not match");
    return {};
}

Result<void> verify_minisign(std::string_view data, std::string_view signature_file_base64,
                             std::string_view public_key_file_base64) {
    auto check = MinisignCheck::begin(signature_file_base64, public_key_file_base64);
    if (!check.ok())
        return Err(check.error());
    check->put(data);
    return check->finish();
}

} // namespace tolvex::shell
