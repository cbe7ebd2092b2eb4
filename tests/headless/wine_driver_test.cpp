// The Windows build's headless driver under Wine, driven from Linux: the fake service answers on
// loopback here, the driver and the stand-in engine beside it are the Windows programs. Run by
// the Windows build's test tier, which names them:
//   TOLVEX_WINE          the wine loader
//   TOLVEX_WINE_PREFIX   the Wine prefix the Windows tests run in
//   TOLVEX_WINE_HEADLESS tolvex-headless.exe, with the stand-in engine beside it as sing-box.exe
// Wine gives every program of the prefix the same user folders, so the scenario removes what
// the program keeps there before it starts, and the tests run one at a time.

#include "driver.h"
#include "fixtures/fake_api.h"
#include "restore_scenario.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <strings.h>

namespace tolvex::testing {
namespace {

using nlohmann::json;

std::string required_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value)
        throw std::runtime_error(std::string(name) + " is not set: the Windows build's tests set it");
    return value;
}

class WineDriver : public ::testing::Test {
protected:
    WineDriver()
        : wine_(required_env("TOLVEX_WINE")), prefix_(required_env("TOLVEX_WINE_PREFIX")),
          headless_(required_env("TOLVEX_WINE_HEADLESS")) {}
    ~WineDriver() override { kill_engines(); }

    Launch launch(std::vector<std::string> args) const {
        args.insert(args.begin(), {wine_, headless_});
        std::map<std::string, std::string> env = {
            {"WINEPREFIX", prefix_}, {"WINEDEBUG", "-all"}, {"WINEDLLOVERRIDES", "mscoree,mshtml="}};
        for (const char* keep : {"PATH", "HOME", "DISPLAY", "XAUTHORITY"})
            if (const char* value = std::getenv(keep))
                env[keep] = value;
        return {std::move(args), std::move(env), dir_.path() / "driver.err"};
    }

    // A Windows path of the prefix as the Linux path it stands for; Wine's drive folders ignore
    // letter case, the Linux names do not.
    std::filesystem::path linux_path(const std::string& windows) const {
        std::filesystem::path path = std::filesystem::path(prefix_) / "dosdevices" /
                                     std::string{static_cast<char>(std::tolower(windows.at(0))), ':'};
        std::string rest = windows.substr(2);
        std::replace(rest.begin(), rest.end(), '\\', '/');
        for (const auto& part : std::filesystem::path(rest).relative_path()) {
            std::filesystem::path next = path / part;
            std::error_code ec;
            if (!std::filesystem::exists(next, ec))
                for (const auto& entry : std::filesystem::directory_iterator(path, ec))
                    if (strcasecmp(entry.path().filename().c_str(), part.c_str()) == 0)
                        next = entry.path();
            path = next;
        }
        return path;
    }

    // The engine processes this driver started: Wine shows a Windows program's command line as
    // the process's own.
    std::vector<pid_t> engines() const {
        const std::string engine = headless_.substr(0, headless_.rfind('/') + 1) + "sing-box.exe";
        std::string windows_engine = "Z:" + engine;
        std::replace(windows_engine.begin(), windows_engine.end(), '/', '\\');
        std::vector<pid_t> found;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            const std::string command = read_file(entry.path() / "cmdline");
            const std::string stat = read_file(entry.path() / "stat");
            const auto close = stat.rfind(')');
            const bool zombie =
                close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
            if (!zombie && command.find(windows_engine) != std::string::npos)
                found.push_back(std::stoi(name));
        }
        return found;
    }

    void kill_engines() const {
        for (const pid_t pid : engines())
            ::kill(pid, SIGKILL);
    }

    // Ends the driver by the end of its input; its exit code. Wine 8 now and then dies of a
    // segmentation fault in its own teardown after the program has ended itself: the exit line
    // shows that the program got that far, and then its code is the one the line reports.
    static std::optional<int> end(HeadlessDriver& driver) {
        driver.close_input();
        const auto code = driver.wait_exit(60s);
        const auto lines = driver.lines();
        if (code == 128 + SIGSEGV && !lines.empty() && lines.back().contains("exit"))
            return lines.back()["exit"].get<int>();
        return code;
    }

    TempDir dir_;

private:
    std::string wine_;
    std::string prefix_;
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
        app_data = linux_path(paths["app_data"]);
        const auto machine_temp = linux_path(paths["machine_temp"]);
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

} // namespace
} // namespace tolvex::testing
