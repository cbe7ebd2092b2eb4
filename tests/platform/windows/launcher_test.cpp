#include "base/path_text.h"
#include "fixtures/eventually.h"
#include "fixtures/standin_tool/provided.h"
#include "fixtures/temp_dir.h"
#include "platform/launcher.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace tolvex::platform {
namespace {

bool recorded(const std::filesystem::path& record, const std::string& url) {
    return ("\n" + testing::read_file(record)).find("\n" + url + "\n") != std::string::npos;
}

// Wine hands what a Windows program opens to the desktop's opener on this machine, where the Wine
// tier puts a stand-in that records each address (TOLVEX_STANDIN_OPENER_LOG): the address arrives
// whole, query and letters of any script included.
TEST(WindowsLauncher, TheDefaultBrowserGetsTheWholeAddress) {
    const char* log = std::getenv("TOLVEX_STANDIN_OPENER_LOG");
    if (!log || !*log) {
        if (testing::wine_tier_provides_standins())
            FAIL() << "the Wine tier gave no stand-in opener (TOLVEX_STANDIN_OPENER_LOG is not set)";
        GTEST_SKIP() << "no stand-in opener records what is opened (the Wine tier sets one up)";
    }
    const std::filesystem::path record = utf8_path(log);
    std::filesystem::remove(record);
    SystemLauncher launcher;
    for (const std::string url :
         {"https://127.0.0.1:47303/pricing?plan=year&from=tray", "https://127.0.0.1:47303/оплата?сумма=1"}) {
        SCOPED_TRACE(url);
        ASSERT_TRUE(launcher.open(url));
        EXPECT_TRUE(testing::eventually([&] { return recorded(record, url); })) << testing::read_file(record);
    }
    // An address a NUL would cut short, and no address at all, are not handed over.
    EXPECT_FALSE(
        launcher.open(std::string("https://127.0.0.1:47303/pay") + '\0' + "https://elsewhere.example"));
    EXPECT_FALSE(launcher.open(""));
}

} // namespace
} // namespace tolvex::platform
