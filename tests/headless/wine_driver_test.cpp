// The Windows build's headless driver under Wine, driven from Linux: the fake service answers on
// loopback here, the driver and the stand-in engine beside it are the Windows programs. Run by
// the Windows build's test tier, which names them:
//   TOLVEX_WINE          the wine loader
//   TOLVEX_WINE_PREFIX   the Wine prefix the Windows tests run in
//   TOLVEX_WINE_HEADLESS tolvex-headless.exe, with the stand-in engine beside it as sing-box.exe
//   TOLVEX_WINE_NEXT_PACKAGE the next version's installer package, with its signatures by the
//                        build's key (tolvex-next.minisig) and by another (tolvex-next.other.minisig)
//                        and its version (tolvex-next.version) beside it
// Wine gives every program of the prefix the same user folders, so the scenario removes what
// the program keeps there before it starts, and the tests run one at a time.

#include "driver.h"
#include "fixtures/base64.h"
#include "fixtures/eventually.h"
#include "fixtures/fake_api.h"
#include "restore_scenario.h"
#include "wine_prefix.h"

#include <csignal>
#include <gtest/gtest.h>
#include <string_view>

namespace tolvex::testing {
namespace {

using nlohmann::json;

class WineDriver : public ::testing::Test {
protected:
    WineDriver() : headless_(required_env("TOLVEX_WINE_HEADLESS")) {}
    ~WineDriver() override { kill_engines(); }

    Launch launch(std::vector<std::string> args) const {
        args.insert(args.begin(), {prefix_.wine(), headless_});
        return {std::move(args), prefix_.environment(), dir_.path() / "driver.err"};
    }

    // The engine processes this driver started.
    std::vector<pid_t> engines() const {
        std::vector<pid_t> found;
        const std::string engine = headless_.substr(0, headless_.rfind('/') + 1) + "sing-box.exe";
        for (const auto& [pid, command] : WinePrefix::processes_with(WinePrefix::windows_path(engine)))
            found.push_back(pid);
        return found;
    }

    void kill_engines() const {
        for (const pid_t pid : engines())
            ::kill(pid, SIGKILL);
    }

    // Ends the driver by the end of its input; its exit code. Wine 8 now and then dies of a
    // segmentation fault in its own teardown after the program has ended itself: only when the
    // exit line shows that the program got that far and Wine's own fault report is what ends its
    // error output is the code the one the line reports. A crash of the program itself is a
    // Windows exception, which ends it with that exception's code instead.
    static std::optional<int> end(HeadlessDriver& driver) {
        driver.close_input();
        const auto code = driver.wait_exit(60s);
        const auto lines = driver.lines();
        if (code == 128 + SIGSEGV && !lines.empty() && lines.back().contains("exit") &&
            WinePrefix::ends_with_wine_fault(driver.standard_error()))
            return lines.back()["exit"].get<int>();
        return code;
    }

    TempDir dir_;

protected:
    WinePrefix prefix_;
    std::string headless_;
};

TEST_F(WineDriver, RestoreAndResumeMakeTheUsersConnection) {
    // A first start names the folders; what an earlier run left there goes.
    std::filesystem::path app_data;
    {
        HeadlessDriver driver(launch({}));
        const auto ready = driver.wait_for([](const json& l) { return l.contains("ready"); }, 60s);
        ASSERT_TRUE(ready) << driver.standard_error();
        const json& paths = (*ready)["paths"];
        EXPECT_TRUE(paths["app_data"].get<std::string>().ends_with("\\AppData\\Roaming\\net.tolvex.vpn"));
        EXPECT_TRUE(paths["local_app_data"].get<std::string>().ends_with("\\AppData\\Local"));
        EXPECT_TRUE(paths["machine_temp"].get<std::string>().ends_with("\\windows\\Temp"));
        app_data = prefix_.linux_path(paths["app_data"]);
        const auto machine_temp = prefix_.linux_path(paths["machine_temp"]);
        EXPECT_EQ(end(driver), 0);
        for (const auto& stale : {app_data / "vpn_restore", machine_temp / "tolvex.pid"})
            std::filesystem::remove(stale);
    }
    reconnects_make_the_users_connection(
        {[this](std::vector<std::string> args) { return launch(std::move(args)); }, app_data,
         [this] { return !engines().empty(); }, end});
}

// The Windows trust is the system's roots and the build's CA alone: a service whose certificate
// another CA signed is never spoken to.
TEST_F(WineDriver, AServiceOfAnUntrustedCertificateIsRefused) {
    FakeApi api(FakeService::Certificate::Untrusted);
    PortForward primary(47301, api.service().port());
    PortForward fallback(47302, api.service().port());
    HeadlessDriver driver(launch({}));
    ASSERT_TRUE(driver.wait_for([](const json& l) { return l.contains("ready"); }, 60s))
        << driver.standard_error();
    const json login =
        driver.call(1, "api_login_email", {{"email", "user@tolvex.test"}, {"password", "secret"}});
    EXPECT_EQ(login.value("ok", true), false) << login.dump();
    const std::string error = login.value("error", "");
    EXPECT_NE(error.find("TLS handshake failed: "), std::string::npos) << error;
    EXPECT_NE(error.find("certificate"), std::string::npos) << error;
    EXPECT_TRUE(api.service().requests().empty());
    EXPECT_EQ(end(driver), 0);
}

// The feed offers the next version's installer package, signed by the build's key or another.
class WineUpdate : public WineDriver {
protected:
    void SetUp() override {
        // A run that stopped half-way may have left the next version installed.
        WinePrefix::end_installed_program();
        prefix_.run("msiexec /x '" + WinePrefix::windows_path(package_) + "' /qn");
        ASSERT_FALSE(std::filesystem::exists(installed_program())) << "another version is installed";
    }
    void TearDown() override {
        WinePrefix::end_installed_program();
        prefix_.run("msiexec /x '" + WinePrefix::windows_path(package_) + "' /qn");
    }

    void offer(const std::string& signature_file) {
        const std::string path = "/releases/tolvex-" + version_ + "-x64.msi";
        api_.service().on(
            "GET", "/releases/latest.json",
            {.status = 200,
             .body = json{{"version", version_},
                          {"notes", "Исправления"},
                          {"pub_date", "2026-01-01T00:00:00Z"},
                          {"platforms",
                           {{"windows-x86_64",
                             {{"url", api_.service().url(path)},
                              {"signature", base64(read_file(package_.parent_path() / signature_file))}}}}}}
                         .dump()});
        api_.service().on("GET", path, {.status = 200, .body = read_file(package_)});
    }

    std::filesystem::path installed_program() const {
        return prefix_.linux_path("C:\\Program Files\\Tolvex\\tolvex.exe");
    }

    // Asks the driver's updater for the offered update; its id.
    std::uint64_t found_update(HeadlessDriver& driver) {
        driver.send(json{{"id", 1}, {"facility", "plugin:updater|check"}, {"args", json::object()}});
        const auto found = driver.wait_for([](const json& l) { return l.value("id", 0) == 1; }, 60s);
        EXPECT_TRUE(found && found->value("ok", false)) << (found ? found->dump() : "no answer");
        if (!found || !found->value("ok", false))
            return 0;
        EXPECT_EQ((*found)["value"]["version"], version_);
        return (*found)["value"]["rid"].get<std::uint64_t>();
    }

    const std::filesystem::path package_ = required_env("TOLVEX_WINE_NEXT_PACKAGE");
    const std::string version_ = read_file(package_.parent_path() / "tolvex-next.version");
    FakeApi api_;
    PortForward download_{47304, api_.service().port()}; // the test build's download host
};

// The program checks, downloads and verifies the update, starts its installer in the passive mode
// without a restart of the machine and ends at once with code 0, without the exit handling and
// without a word to the page; the installer then puts the next version in place and starts it.
TEST_F(WineUpdate, AVerifiedUpdateStartsItsInstallerPassiveAndEndsTheProgram) {
    offer("tolvex-next.minisig");
    HeadlessDriver driver(launch({}));
    const auto ready = driver.wait_for([](const json& l) { return l.contains("ready"); }, 60s);
    ASSERT_TRUE(ready) << driver.standard_error();
    // The exit handling would delete a record of a program that is not connected. The new version,
    // which the installer starts, takes only a record of text and leaves these bytes alone.
    const auto record =
        prefix_.linux_path((*ready)["paths"]["app_data"].get<std::string>() + "\\vpn_restore");
    std::filesystem::create_directories(record.parent_path());
    const std::string left_alone = "\xFF left alone";
    write_file(record, left_alone);
    const std::uint64_t rid = found_update(driver);
    ASSERT_NE(rid, 0u);

    driver.send(
        json{{"id", 2}, {"facility", "plugin:updater|download_and_install"}, {"args", {{"rid", rid}}}});
    const std::string installer =
        WinePrefix::installer_run_until([&] { return driver.wait_exit(50ms).has_value(); });
    EXPECT_NE(installer.find(" /i "), std::string::npos) << installer;
    EXPECT_NE(installer.find(".msi /passive /norestart TOLVEX_RELAUNCH=1"), std::string::npos) << installer;
    auto code = driver.wait_exit(50ms);
    // Wine's own teardown may crash once the program has ended itself: its last word and Wine's
    // fault report after it tell.
    const std::string errors = driver.standard_error();
    if (code == 128 + SIGSEGV &&
        errors.find("update: the installer runs; the program ends for it") != std::string::npos &&
        WinePrefix::ends_with_wine_fault(errors))
        code = 0;
    EXPECT_EQ(code, 0) << driver.standard_error();
    for (const auto& line : driver.lines())
        EXPECT_FALSE(line.value("id", 0) == 2 || line.contains("exit")) << line.dump();
    EXPECT_EQ(read_file(record), left_alone);
    std::filesystem::remove(record);
    EXPECT_EQ(file_version(installed_program()), version_);
    EXPECT_TRUE(eventually([] { return !WinePrefix::installed_program_processes().empty(); }))
        << "the installer starts the installed program when it is done";
}

// An update signed by another key is refused: nothing is started, and the program goes on.
TEST_F(WineUpdate, AnUpdateSignedByAnotherKeyIsRefusedAndNothingStarts) {
    offer("tolvex-next.other.minisig");
    HeadlessDriver driver(launch({}));
    ASSERT_TRUE(driver.wait_for([](const json& l) { return l.contains("ready"); }, 60s))
        << driver.standard_error();
    const std::uint64_t rid = found_update(driver);
    ASSERT_NE(rid, 0u);
    driver.send(
        json{{"id", 2}, {"facility", "plugin:updater|download_and_install"}, {"args", {{"rid", rid}}}});
    const auto refused = driver.wait_for([](const json& l) { return l.value("id", 0) == 2; }, 120s);
    ASSERT_TRUE(refused) << driver.standard_error();
    EXPECT_EQ(*refused,
              json({{"id", 2}, {"ok", false}, {"error", "the update was signed with another key"}}));
    EXPECT_TRUE(WinePrefix::processes_with("msiexec").empty());
    EXPECT_TRUE(WinePrefix::installed_program_processes().empty());
    EXPECT_FALSE(std::filesystem::exists(installed_program()));
    EXPECT_EQ(end(driver), 0);
}

} // namespace
} // namespace tolvex::testing
