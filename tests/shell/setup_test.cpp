/*
 * Checks run_setup against a headless toolkit by filling SetupSteps with lambdas that record
 * bootstrap lines and put the data folder under a temporary directory. Each test then compares the
 * recorded lines, the toolkit's windows and tray, the log and the folder on disk. The fixture
 * finishes building its Shell and every step before a test body runs, so a test replaces only the
 * step it studies. A bad window entry, a failed window build or a failed tray build makes
 * run_setup return an error, while a failed resume hook does not.
 */
#include "app/tray.h"
#include "base/logging.h"
#include "base/path_text.h"
#include "fixtures/log_capture.h"
#include "fixtures/probe_web_files.h"
#include "fixtures/temp_dir.h"
#include "shell/headless/headless_toolkit.h"
#include "shell/setup.h"
#include "shell/shell.h"

#include <array>
#include <functional>
#include <gtest/gtest.h>

namespace tolvex::shell {
namespace {

class SetupTest : public ::testing::Test {
protected:
    // Members are built in declaration order and the body runs after all of them, so the temporary
    // directory, toolkit and log capture exist before Shell::create and before any lambda below
    // can use them.
    SetupTest() : app(Deployment{}, platform::Paths{}), context(generated_context(probe_web_files())) {
        shell = Shell::create(app, context, toolkit, nullptr);
        steps.bootstrap_log = [this](const std::string& line) { bootstrap.push_back(line); };
        // The folder depends only on the identifier, so the normal start's folder is
        // dir/local/net.tolvex.vpn, which the first test builds again to compare.
        steps.data_directory = [this](std::string_view identifier) {
            return platform::ProfileFolder{dir.path() / "local" / std::string(identifier), std::nullopt};
        };
        steps.build_tray = [](Shell& s) { return build_tray(s); };
        // The resume hook succeeds by default, so only the test that replaces it sees a hook
        // failure.
        steps.install_resume_handler = [](Shell&) { return Result<void>(); };
        // The marker line shows where migration falls in the order: after build_tray and before
        // the final OK.
        steps.migrate_autostart = [this] { bootstrap.push_back("(migration)"); };
    }

    testing::TempDir dir;
    HeadlessToolkit toolkit;
    AppHandle app;
    AppContext context;
    std::shared_ptr<Shell> shell;
    testing::LogCapture log;
    SetupSteps steps;
    // Lines from bootstrap_log and the migration marker, in the order they were produced.
    std::vector<std::string> bootstrap;
};

TEST_F(SetupTest, ANormalStartLeavesTheLinesInOrder) {
    ASSERT_TRUE(run_setup(*shell, steps).ok());
    const std::string folder = path_text(dir.path() / "local" / "net.tolvex.vpn");
    EXPECT_EQ(bootstrap, (std::vector<std::string>{"setup: start", "setup: window[0] from_config",
                                                   "setup: window[0] data_directory=" + folder,
                                                   "setup: window[0] built OK", "setup: build_tray",
                                                   "(migration)", "setup: OK"}));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(toolkit.window("main")->spec.data_directory, folder);
    EXPECT_TRUE(toolkit.window("main")->visible);
    EXPECT_EQ(toolkit.tray()->state.tooltip, "Tolvex VPN");
    // Exactly one log line: the data folder's info line, and no warnings.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.has(logging::Level::Info, logging::kLibTarget, "WebView2 data_directory: " + folder));
}

TEST_F(SetupTest, AFailedHookIsOnlyLogged) {
    // The hook's error text must show up twice: once in bootstrap, prefixed with the hook's name,
    // and once as a log warning. The setup must still end with OK.
    steps.install_resume_handler = [](Shell&) -> Result<void> { return Err("окно main не найдено"); };
    ASSERT_TRUE(run_setup(*shell, steps).ok());
    EXPECT_EQ(bootstrap.back(), "setup: OK");
    EXPECT_NE(std::find(bootstrap.begin(), bootstrap.end(),
                        "windows_power::install_resume_handler: окно main не найдено"),
              bootstrap.end());
    EXPECT_TRUE(log.has(logging::Level::Warn, logging::kLibTarget,
                        "windows_power hook failed: окно main не найдено"));
}

TEST_F(SetupTest, AFolderThatCannotBeMadeWarnsOnceAndTheWindowIsBuilt) {
    // A plain file named blocker makes any folder under it impossible to create.
    testing::write_file(dir / "blocker", "a file where a folder should be");
    steps.data_directory = [this](std::string_view) {
        return platform::ProfileFolder{dir.path() / "blocker" / "x", std::nullopt};
    };
    ASSERT_TRUE(run_setup(*shell, steps).ok());
    const auto warnings = std::count_if(bootstrap.begin(), bootstrap.end(), [](const std::string& l) {
        return l.starts_with("setup: create_dir_all warning: ");
    });
    EXPECT_EQ(warnings, 1);
    EXPECT_TRUE(toolkit.has_window("main"));
}

// An entry the window builder cannot take ends the setup before its folder is even computed;
// nothing after it runs.
TEST_F(SetupTest, ABadWindowEntryIsLoggedAsItsBuildersErrorAndEndsTheSetup) {
    struct Case {
        const char* name;
        std::function<void(WindowConfig&)> spoil;
        const char* error;
    };
    const std::array<Case, 3> kCases{{
        {"no label", [](WindowConfig& w) { w.label.clear(); }, "a window needs a label"},
        {"no width", [](WindowConfig& w) { w.width = 0; }, "a window needs a positive size"},
        {"negative height", [](WindowConfig& w) { w.height = -720; }, "a window needs a positive size"},
    }};
    // Entry 0 is restored before each case, so each case spoils exactly one field and the earlier
    // cases leave no trace.
    const WindowConfig good = context.config.windows.at(0);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        bootstrap.clear();
        context.config.windows.at(0) = good;
        c.spoil(context.config.windows.at(0));
        auto failed = run_setup(*shell, steps);
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error(), c.error);
        EXPECT_EQ(bootstrap, (std::vector<std::string>{"setup: start", "setup: window[0] from_config",
                                                       std::string("setup: from_config error: ") + c.error}));
        EXPECT_TRUE(toolkit.window_labels().empty());
        EXPECT_EQ(toolkit.tray(), nullptr);
        // No local folder exists, because the failure comes before data_directory is called.
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "local"));
    }
}

TEST_F(SetupTest, AFailedWindowOrTrayEndsTheSetup) {
    // The window build fails on this toolkit, so the tray is never built.
    toolkit.fail_next_window("no display");
    auto failed = run_setup(*shell, steps);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "no display");
    EXPECT_EQ(bootstrap.back(), "setup: WebviewWindow build error: no display");
    EXPECT_EQ(toolkit.tray(), nullptr);

    bootstrap.clear();
    // The tray case uses a toolkit and shell of its own, on which the window builds and only the
    // replaced build_tray fails.
    HeadlessToolkit second;
    auto other = Shell::create(app, context, second, nullptr);
    steps.build_tray = [](Shell&) -> Result<void> { return Err("no tray host"); };
    EXPECT_FALSE(run_setup(*other, steps).ok());
    EXPECT_EQ(bootstrap.back(), "setup: build_tray error: no tray host");
}

} // namespace
} // namespace tolvex::shell
