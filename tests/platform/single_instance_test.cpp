// The one copy's place across processes, as two starts of the program meet it.
#include "base/path_text.h"
#include "fixtures/eventually.h"
#include "fixtures/scoped_env.h"
#include "fixtures/temp_dir.h"
#include "platform/process.h"
#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace tolvex::platform {
namespace {

using testing::eventually;

// One start of the probe (tests/fixtures/instance_probe), its output in a file of its own.
class Probe {
public:
    Probe(const testing::TempDir& dir, const std::string& name, const std::string& identifier)
        : log_(dir / (name + ".log")),
          spawned_(spawn_in_new_group(utf8_path(TOLVEX_INSTANCE_PROBE), {identifier, path_text(dir.path())},
                                      log_)) {}
    ~Probe() { kill(); }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    bool started() const { return spawned_.ok(); }
    std::string output() const { return testing::read_file(log_); }
    // Waits until the output holds the text that many times.
    bool says(const std::string& text, int times = 1) const {
        return eventually([&] {
            // Windows' C runtime writes a line's end as CR LF.
            std::string out = output();
            std::erase(out, '\r');
            int found = 0;
            for (auto at = out.find(text); at != std::string::npos; at = out.find(text, at + text.size()))
                ++found;
            return found >= times;
        });
    }
    bool ends() const {
        return eventually([&] { return !process_alive(spawned_.pid); });
    }
    // Ends it at once, as a crash or a kill does: nothing of its own is given up or removed.
    void kill() {
        if (spawned_.ok() && process_alive(spawned_.pid)) {
            force_kill(spawned_.pid);
            ends();
        }
    }

private:
    std::filesystem::path log_;
    Spawned spawned_;
};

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

// A name of this test run's own: Windows' session namespace is shared by every test there.
std::string identifier() {
    return "net.tolvex.test-instance-" + std::to_string(current_pid());
}

TEST(SingleInstance, ALaterStartAsksTheFirstToShowItselfAndEnds) {
    for (const auto& place : places()) {
        SCOPED_TRACE(place.name);
        testing::TempDir dir;
        testing::ScopedEnv env;
        env.set("XDG_RUNTIME_DIR",
                place.runtime_folder ? std::optional(path_text(dir.path())) : std::nullopt);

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
        env.set("XDG_RUNTIME_DIR",
                place.runtime_folder ? std::optional(path_text(dir.path())) : std::nullopt);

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
