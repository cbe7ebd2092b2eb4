#pragma once
// Checks a minisign signature and its trusted comment against a public key. Both texts arrive
// base64-encoded as whole minisign files, the form the configuration and the update manifest
// carry. Only minisign's default, prehashed signatures are taken: they sign the BLAKE2b-512 hash
// of the data, so the data can be checked a piece at a time as it arrives, while the legacy form
// signs the data itself and would have it held whole in memory.

#include "base/result.h"

#include <memory>
#include <string_view>

namespace tolvex::shell {

// One check over data that arrives in pieces. Not for use by two threads at once.
class MinisignCheck {
public:
    // The signature and key read; the error when either is not of minisign's form or the key is
    // not the signature's.
    static Result<MinisignCheck> begin(std::string_view signature_file_base64,
                                       std::string_view public_key_file_base64);
    MinisignCheck(MinisignCheck&&) noexcept;
    MinisignCheck& operator=(MinisignCheck&&) noexcept;
    ~MinisignCheck();

    void put(std::string_view piece);
    // Succeeds only when the signature was made by the key over exactly the bytes put; the check
    // is over.
    Result<void> finish();

    struct Signed;

private:
    explicit MinisignCheck(std::unique_ptr<Signed> signed_data);
    std::unique_ptr<Signed> signed_;
};

// The check over data held whole.
Result<void> verify_minisign(std::string_view data, std::string_view signature_file_base64,
                             std::string_view public_key_file_base64);

} // namespace tolvex::shell
