// The one copy's place across processes, as two starts of the program meet it.
#include "base/path_text.h"
#include "fixtures/instance_probe/probe.h"
#include "fixtures/scoped_env.h"
#include "fixtures/temp_dir.h"
#include "platform/process.h"
#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace tolvex::platform {
namespace {

using testing::Probe;

// Where the place may lie: Linux keeps it in the session's runtime folder, or in the temporary
// folder where the session names none; Windows in the session's namespace.
struct Place {
    const char* name;
    bool runtime_folder;
};

std::vector<Place> places() {
#ifdef _WIN32
    return {{"the session's namespace", false}};
#else
    return {{"the session's runtime folder", true}, {"the temporary folder", false}};
#endif
}

// The test's folder as the session's runtime folder where the place lies there: the user's alone,
// as the session makes it.
std::optional<std::string> runtime_folder(const testing::TempDir& dir, const Place& place) {
    if (!place.runtime_folder)
        return std::nullopt;
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    return path_text(dir.path());
}

// A name of this test run's own: Windows' session namespace is shared by every test there.
std::string identifier() {
    return "net.tolvex.test-instance-" + std::to_string(current_pid());
}

TEST(SingleInstance, ALaterStartAsksTheFirstToShowItselfAndEnds) {
    for (const auto& place : places()) {
        SCOPED_TRACE(place.name);
        testing::TempDir dir;
        testing::ScopedEnv env;
        env.set("XDG_RUNTIME_DIR", runtime_folder(dir, place));

        const Probe first(dir, "first", identifier());
        ASSERT_TRUE(first.started());
        ASSERT_TRUE(first.says("first\n")) << first.output();
        for (int later = 1; later <= 2; ++later) {
            SCOPED_TRACE("later start " + std::to_string(later));
            const Probe second(dir, "later-" + std::to_string(later), identifier());
            EXPECT_TRUE(second.says("second asked\n")) << second.output();
            EXPECT_TRUE(second.ends());
            EXPECT_TRUE(first.says("shown\n", later)) << first.output();
        }
    }
}

// A copy that was killed leaves behind what it held (on Linux its socket's name); the next start
// is the first all the same, and the one after it finds that one.
TEST(SingleInstance, AKilledCopyLeavesThePlaceToTheNextStart) {
    for (const auto& place : places()) {
        SCOPED_TRACE(place.name);
        testing::TempDir dir;
        testing::ScopedEnv env;
        env.set("XDG_RUNTIME_DIR", runtime_folder(dir, place));

        Probe killed(dir, "killed", identifier());
        ASSERT_TRUE(killed.says("first\n")) << killed.output();
        killed.kill();

        const Probe next(dir, "next", identifier());
        EXPECT_TRUE(next.says("first\n")) << next.output();
        const Probe later(dir, "later", identifier());
        EXPECT_TRUE(later.says("second asked\n")) << later.output();
        EXPECT_TRUE(next.says("shown\n")) << next.output();
    }
}

} // namespace
} // namespace tolvex::platform
