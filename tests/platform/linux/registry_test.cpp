/*
 * Checks the file-backed registry found through XDG_CONFIG_HOME: each backslash-separated part of
 * a key becomes a folder under tolvex-registry/HKEY_CURRENT_USER, and each value becomes a file.
 * The test writes a value file itself, checks that value_exists and delete_value see it, and
 * checks that keys containing ".." never reach outside the hive folder.
 */
#include "fixtures/scoped_env.h"
#include "fixtures/temp_dir.h"
#include "platform/registry.h"

#include <gtest/gtest.h>

namespace tolvex::platform {
namespace {

TEST(FileRegistry, StandsInForTheUsersRegistry) {
    testing::TempDir dir;
    testing::ScopedEnv env;
    // The store is located through XDG_CONFIG_HOME, so pointing that variable at the temporary
    // folder keeps the test inside it.
    env.set("XDG_CONFIG_HOME", dir.path().string());
    auto registry = system_user_registry();
    const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    const auto value = dir / "tolvex-registry" / "HKEY_CURRENT_USER" / "Software" / "Microsoft" / "Windows" /
                       "CurrentVersion" / "Run" / "Tolvex";

    EXPECT_FALSE(registry->value_exists(key, "Tolvex"));
    registry->delete_value(key, "Tolvex"); // a missing key does nothing
    // Only the value file's presence is checked here, not what it holds.
    testing::write_file(value, "\"C:\\old\\tolvex.exe\"");
    EXPECT_TRUE(registry->value_exists(key, "Tolvex"));
    EXPECT_FALSE(registry->value_exists(key, "Other"));
    registry->delete_value(key, "Tolvex");
    // Deleting a value removes its file.
    EXPECT_FALSE(std::filesystem::exists(value));

    // Names that would leave the store are never looked up.
    testing::write_file(dir / "tolvex-registry" / "escaped", "");
    // HKEY_CURRENT_USER/.. is the store's root, where "escaped" lies, so a true result would mean
    // the lookup had left the hive folder.
    EXPECT_FALSE(registry->value_exists("..", "escaped"));
    // Split at the backslashes, "a\..\.." climbs from HKEY_CURRENT_USER/a two levels up, to the
    // same store root.
    EXPECT_FALSE(registry->value_exists("a\\..\\..", "escaped"));
    registry->delete_value("..", "escaped");
    // The file survives, so delete_value refused the same escaping key.
    EXPECT_TRUE(std::filesystem::exists(dir / "tolvex-registry" / "escaped"));
}

} // namespace
} // namespace tolvex::platform
