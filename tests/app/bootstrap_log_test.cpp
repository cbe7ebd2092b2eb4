#include "app/bootstrap_log.h"
#include "fixtures/planted_link.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace tolvex {
namespace {

using std::chrono::system_clock;
using testing::read_file;

system_clock::time_point at(long long seconds) {
    return system_clock::time_point(std::chrono::seconds(seconds));
}

// Restores the process-wide target after each test.
class BootstrapLog : public ::testing::Test {
protected:
    void SetUp() override {
        configure_bootstrap_log(dir.path(), [this] { return clock; });
    }
    void TearDown() override { configure_bootstrap_log(std::filesystem::temp_directory_path()); }

    testing::TempDir dir;
    system_clock::time_point clock = at(1'700'000'000);
};

TEST_F(BootstrapLog, AppendsOneLinePerEntryWithTheSecondsAndTheMessageUnchanged) {
    write_bootstrap_log("main(): start");
    clock = at(1'700'000'042);
    write_bootstrap_log("two\nlines");
    write_bootstrap_log("");
    EXPECT_EQ(read_file(dir / "tolvex-bootstrap.log"),
              "[1700000000] main(): start\n[1700000042] two\nlines\n[1700000042] \n");
    EXPECT_EQ(bootstrap_log_path(), dir / "tolvex-bootstrap.log");
}

TEST_F(BootstrapLog, ClockBeforeEpochWritesZero) {
    clock = at(-3600);
    write_bootstrap_log("early");
    EXPECT_EQ(read_file(dir / "tolvex-bootstrap.log"), "[0] early\n");
}

TEST_F(BootstrapLog, APlantedLinkIsReplacedNeverWrittenThrough) {
    for (const auto kind : testing::kLinkKinds) {
        SCOPED_TRACE(link_kind_name(kind));
        const testing::Victim victim(dir / "victim");
        if (!plant_link(kind, dir / "tolvex-bootstrap.log", victim))
            continue;
        write_bootstrap_log("main(): start");
        EXPECT_TRUE(victim.untouched());
        EXPECT_TRUE(testing::is_own_plain_file(dir / "tolvex-bootstrap.log"));
        EXPECT_EQ(read_file(dir / "tolvex-bootstrap.log"), "[1700000000] main(): start\n");
    }
}

TEST_F(BootstrapLog, MissingFolderLosesTheEntrySilently) {
    configure_bootstrap_log(dir / "missing", [this] { return clock; });
    write_bootstrap_log("lost");
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST_F(BootstrapLog, EntriesFromManyThreadsStayWhole) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 50; ++i)
                write_bootstrap_log(std::string(200, 'x'));
        });
    for (auto& t : threads)
        t.join();
    const std::string log = read_file(dir / "tolvex-bootstrap.log");
    const std::string line = bootstrap_log_entry(1'700'000'000, std::string(200, 'x'));
    ASSERT_EQ(log.size(), 400 * line.size());
    for (std::size_t i = 0; i < log.size(); i += line.size())
        ASSERT_EQ(log.compare(i, line.size(), line), 0) << "at byte " << i;
}

} // namespace
} // namespace tolvex
