#pragma once
// The update feed's manifest: the version it offers and, per platform, the package's address and
// signature. Pure reading; any thread.

#include "base/result.h"
#include "shell/update/semver.h"

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tolvex::shell {

struct UpdatePackage {
    std::string url;
    std::string signature; // base64 of the .minisig file
};

struct UpdateManifest {
    SemVer version;
    std::string notes;
    std::string pub_date;
    std::map<std::string, UpdatePackage> platforms;
    nlohmann::json raw;
};

// Reads the manifest; a body that does not parse, or lacks its keys, is an error.
Result<UpdateManifest> parse_manifest(std::string_view body);

} // namespace tolvex::shell
