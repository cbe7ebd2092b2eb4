#include "fixtures/scoped_env.h"
#include "fixtures/temp_dir.h"
#include "platform/launcher.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace tolvex::platform {
namespace {

// The desktop's opener gets the address as its one argument and the program's environment, less
// the allocator setting the program gives WebKit: a browser it starts keeps its own.
TEST(LinuxLauncher, HandsTheAddressToTheOpenerWithoutTheAllocatorSetting) {
    testing::TempDir dir;
    const auto seen = dir / "seen";
    const auto opener = dir / "xdg-open";
    testing::write_file(opener, "#!/bin/sh\n{ printf '%s\\n' \"$#\" \"$1\"; env; } > '" + seen.string() +
                                    "'\n[ \"$1\" != 'https://fails.example/' ]\n");
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    testing::ScopedEnv env;
    env.set("PATH", dir.path().string() + ":/usr/bin:/bin");
    env.set("Malloc", "1");
    env.set("TOLVEX_LAUNCHER_PROBE", "kept");

    const std::string address = "https://tolvex.example/pay?a=1&b=$(id) 'x'";
    ASSERT_TRUE(SystemLauncher().open(address));
    const std::string text = testing::read_file(seen);
    EXPECT_EQ(text.rfind("1\n" + address + "\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nTOLVEX_LAUNCHER_PROBE=kept\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("\nMalloc="), std::string::npos) << text;

    EXPECT_FALSE(SystemLauncher().open("https://fails.example/"));
}

} // namespace
} // namespace tolvex::platform
