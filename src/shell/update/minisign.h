#pragma once
// Checks a minisign signature (Ed25519; the message itself or its BLAKE2b-512 hash) and its
// trusted comment against a public key. Both texts arrive base64-encoded as whole minisign files,
// the form the configuration and the update manifest carry.

#include "base/result.h"

#include <string_view>

namespace tolvex::shell {

// Succeeds only when the signature was made by the key over exactly these bytes.
Result<void> verify_minisign(std::string_view data, std::string_view signature_file_base64,
                             std::string_view public_key_file_base64);

} // namespace tolvex::shell
