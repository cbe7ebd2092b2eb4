#include "platform/paths.h"

#include <gtest/gtest.h>

namespace tolvex::platform {
namespace {

TEST(AppDataFolder, IsTheRoamingFolderJoinedWithTheIdentifierOrNothingAtAll) {
    const std::filesystem::path roaming = std::filesystem::current_path() / "AppData" / "Roaming";
    EXPECT_EQ(app_data_folder(roaming, "net.tolvex.vpn"), roaming / "net.tolvex.vpn");
    // The system named no roaming folder, or a relative one: the folder cannot be resolved, and
    // nothing may land in the working folder instead.
    for (const std::filesystem::path& unresolved :
         {std::filesystem::path(), std::filesystem::path("Roaming")}) {
        SCOPED_TRACE(unresolved.string());
        EXPECT_TRUE(app_data_folder(unresolved, "net.tolvex.vpn").empty());
    }
}

} // namespace
} // namespace tolvex::platform
