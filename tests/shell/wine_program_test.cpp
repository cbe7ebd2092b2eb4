// The Windows program under Wine with the stand-in web view runtime in its loader's place, driven
// from Linux: the stand-in plays the page (it asks for the files, posts the page's calls, records
// what the program sends into it), the fake service answers on loopback here. Run by the Windows
// build's test tier, which names:
//   TOLVEX_WINE, TOLVEX_WINE_PREFIX  the wine loader and the prefix the Windows tests run in
//   TOLVEX_WINE_PROGRAM      a copy of tolvex.exe with the stand-in beside it as WebView2Loader.dll
//   TOLVEX_WINE_WEB_DIST     the web interface as that build embedded it
//   TOLVEX_WINE_NEXT_PACKAGE the next version's installer package, its signature by the build's key
//                            (tolvex-next.minisig) and its version (tolvex-next.version) beside it
//   TOLVEX_STANDIN_OPENER_LOG the file the stand-in opener (first on PATH) writes each address to
// Wine gives every program of the prefix the same user folders, so these tests run one at a time
// and never beside the driver's.

#include "driver.h"
#include "fixtures/base64.h"
#include "fixtures/fake_api.h"
#include "wine_prefix.h"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sodium.h>

namespace tolvex::testing {
namespace {

using nlohmann::json;

constexpr std::chrono::seconds kDeadline{90};
constexpr const char* kOrigin = "http://tolvex.localhost";
constexpr const char* kDeliver = "window.__TOLVEX_IPC__.deliver(";

// Window messages the stand-in posts for a test, as a user's clicks and the system would send them.
constexpr int kClose = 0x0010;        // WM_CLOSE
constexpr int kKeyDown = 0x0100;      // WM_KEYDOWN
constexpr int kLeftUp = 0x0202;       // WM_LBUTTONUP
constexpr int kRightDown = 0x0204;    // WM_RBUTTONDOWN
constexpr int kTrayCallback = 0x8001; // the toolkit's tray callback message, WM_APP + 1
constexpr int kKeyUp = 0x26, kKeyReturn = 0x0D;

std::string unbase64(const std::string& text) {
    std::string bytes(text.size(), '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                          text.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        throw std::runtime_error("not base64: " + text.substr(0, 40));
    bytes.resize(length);
    return bytes;
}

// What the stand-in recorded and the commands a test gives it (tests/fixtures/webview2_standin).
class Standin {
public:
    const std::filesystem::path& folder() const { return dir_.path(); }

    std::vector<json> lines() const {
        std::vector<json> out;
        const std::string text = read_file(dir_.path() / "record.jsonl");
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            out.push_back(json::parse(text.substr(start, end - start)));
        return out;
    }

    // The records of this event, in order.
    std::vector<json> events(const std::string& name) const {
        std::vector<json> out;
        for (auto& line : lines())
            if (line.value("event", "") == name)
                out.push_back(std::move(line));
        return out;
    }

    // Waits for a record the predicate takes; the first such.
    std::optional<json> wait_for(const std::function<bool(const json&)>& wanted) const {
        std::optional<json> found;
        eventually(
            [&] {
                for (auto& line : lines())
                    if (wanted(line)) {
                        found = std::move(line);
                        return true;
                    }
                return false;
            },
            kDeadline);
        return found;
    }
    std::optional<json> wait_for_event(const std::string& name) const {
        return wait_for([&](const json& l) { return l.value("event", "") == name; });
    }
    std::optional<json> wait_for_event(const std::string& name, const std::string& uri) const {
        return wait_for(
            [&](const json& l) { return l.value("event", "") == name && l.value("uri", "") == uri; });
    }

    // Has the stand-in run the command and returns what it recorded while it ran.
    std::vector<json> run(const json& command) {
        std::ofstream(dir_.path() / "commands.jsonl", std::ios::app) << command.dump() << "\n";
        const int number = ++commands_;
        const auto done = wait_for(
            [&](const json& l) { return l.value("event", "") == "done" && l.value("command", 0) == number; });
        if (!done)
            throw std::runtime_error("the stand-in never ran " + command.dump() + "\n" +
                                     read_file(dir_.path() / "record.jsonl"));
        std::vector<json> during;
        for (const auto& line : lines()) {
            if (line.value("event", "") == "done" && line.value("command", 0) == number)
                break;
            if (line.value("event", "") == "done")
                during.clear();
            else
                during.push_back(line);
        }
        return during;
    }

    // The page posts a call as its transport does; the frame and origin may be another.
    void post(const json& call, const std::string& source = std::string(kOrigin) + "/index.html",
              const std::string& frame = "top") {
        run({{"post", call.dump()}, {"source", source}, {"frame", frame}});
    }

    // Every message the program delivered into the page, each the JSON value itself (the script
    // is the bridge's deliver called with it, a statement of its own).
    std::vector<json> delivered() const {
        std::vector<json> out;
        for (const auto& line : events("execute_script")) {
            std::string script = line["script"];
            if (script.ends_with(";"))
                script.pop_back();
            if (script.starts_with(kDeliver) && script.ends_with(")"))
                out.push_back(json::parse(
                    script.substr(std::strlen(kDeliver), script.size() - std::strlen(kDeliver) - 1)));
        }
        return out;
    }

    std::optional<json> reply(std::uint64_t id) const {
        std::optional<json> found;
        eventually(
            [&] {
                for (auto& message : delivered())
                    if (message.value("id", std::uint64_t(0)) == id) {
                        found = std::move(message);
                        return true;
                    }
                return false;
            },
            kDeadline);
        return found;
    }

    // A message to the program's window of that class; retried until the window is there (a menu
    // opens a moment after the click that asks for it).
    bool send_window_message(const std::string& type, int message, std::int64_t wparam = 0,
                             std::int64_t lparam = 0) {
        return eventually(
            [&] {
                for (const auto& line :
                     run({{"window_message",
                           {{"class", type}, {"message", message}, {"wparam", wparam}, {"lparam", lparam}}}}))
                    if (line.value("event", "") == "window_message" && line.value("found", false))
                        return true;
                return false;
            },
            kDeadline);
    }

    json report(const std::string& type) {
        for (const auto& line : run({{"report", type}}))
            if (line.value("event", "") == "report")
                return line;
        return {};
    }

private:
    TempDir dir_;
    int commands_ = 0;
};

class WineProgram : public ::testing::Test {
protected:
    WineProgram() {
        const auto machine_temp = prefix_.linux_path("C:\\windows\\Temp");
        std::filesystem::remove(machine_temp / "tolvex.pid");
        std::filesystem::remove(opener_log_);
    }

    std::unique_ptr<HeadlessDriver> start() {
        return std::make_unique<HeadlessDriver>(Launch{
            {prefix_.wine(), program_},
            prefix_.environment({{"TOLVEX_WEBVIEW2_STANDIN", WinePrefix::windows_path(standin_.folder())},
                                 {"TOLVEX_STANDIN_OPENER_LOG", opener_log_.string()}}),
            standin_.folder() / "program.err"});
    }

    // Starts the program and waits until the page has loaded in window main.
    std::unique_ptr<HeadlessDriver> start_with_page() {
        auto program = start();
        const auto loaded = standin_.wait_for_event("navigation_completed");
        if (!loaded)
            ADD_FAILURE() << "no page load\n"
                          << read_file(standin_.folder() / "record.jsonl") << program->standard_error();
        return program;
    }

    bool opened(const std::string& address) const {
        return eventually(
            [&] { return ("\n" + read_file(opener_log_)).find("\n" + address + "\n") != std::string::npos; },
            kDeadline);
    }

    WinePrefix prefix_;
    const std::string program_ = required_env("TOLVEX_WINE_PROGRAM");
    const std::filesystem::path opener_log_ = required_env("TOLVEX_STANDIN_OPENER_LOG");
    Standin standin_;
};

// The web view as the program builds it: its environment on the profile folder, its controller
// filling window main, its settings, and the bridge script in place before the first document.
TEST_F(WineProgram, TheWebViewFillsWindowMainWithTheProfileFolderAndTheBridge) {
    const auto program = start_with_page();

    const auto environment = standin_.wait_for_event("create_environment");
    ASSERT_TRUE(environment);
    const std::string folder = (*environment)["user_data_folder"];
    EXPECT_TRUE(folder.ends_with("\\AppData\\Local\\net.tolvex.vpn")) << folder;
    EXPECT_TRUE(std::filesystem::is_directory(prefix_.linux_path(folder.substr(0, folder.rfind('\\')))))
        << folder;

    const auto controller = standin_.wait_for_event("create_controller");
    ASSERT_TRUE(controller);
    EXPECT_EQ((*controller)["parent_class"], "TolvexWindow");
    const auto bounds = standin_.events("bounds");
    ASSERT_FALSE(bounds.empty());
    EXPECT_EQ(bounds.back()["bounds"], bounds.back()["parent_client"]);
    EXPECT_EQ(bounds.back()["bounds"], json({0, 0, 360, 720}));
    const json main = standin_.report("TolvexWindow");
    EXPECT_TRUE(main["is_parent"]) << main.dump();
    EXPECT_TRUE(main["window_visible"]) << main.dump();
    EXPECT_TRUE(main["view_visible"]) << main.dump();

    // Nothing of the browser's own: no devtools, context menu, accelerators, zoom or status bar.
    std::map<std::string, bool> settings;
    for (const auto& line : standin_.events("setting"))
        if (line["value"].is_boolean())
            settings[line["name"]] = line["value"];
    for (const auto* off :
         {"AreDevToolsEnabled", "AreDefaultContextMenusEnabled", "AreBrowserAcceleratorKeysEnabled",
          "IsZoomControlEnabled", "IsStatusBarEnabled"}) {
        SCOPED_TRACE(off);
        ASSERT_TRUE(settings.contains(off));
        EXPECT_FALSE(settings[off]);
    }

    // The bridge script runs in the first document, its post carried by the web view's channel.
    const auto document = standin_.wait_for_event("document_created");
    ASSERT_TRUE(document);
    EXPECT_EQ((*document)["uri"], std::string(kOrigin) + "/index.html");
    ASSERT_FALSE((*document)["scripts"].empty());
    const std::string bridge = (*document)["scripts"][0];
    EXPECT_NE(bridge.find("__TOLVEX_IPC__"), std::string::npos) << bridge;
    EXPECT_NE(bridge.find("window.chrome.webview.postMessage"), std::string::npos) << bridge;
    EXPECT_TRUE(standin_.wait_for_event("navigation_completed").value()["success"]);
}

// Every embedded file served under the program's origin with its media type and its bytes, and
// an unknown path with the entry page.
TEST_F(WineProgram, ThePageGetsEveryEmbeddedFileWithItsMediaType) {
    const auto program = start_with_page();
    const std::filesystem::path dist = required_env("TOLVEX_WINE_WEB_DIST");
    const std::map<std::string, std::string> kMediaTypes = {
        {".html", "text/html"}, {".css", "text/css"},    {".js", "text/javascript"},
        {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".png", "image/png"}};
    std::map<std::string, std::filesystem::path> files; // by address
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dist))
        if (entry.is_regular_file())
            files[std::string(kOrigin) + "/" +
                  std::filesystem::relative(entry.path(), dist).generic_string()] = entry.path();
    EXPECT_EQ(files.size(), 12u);

    // The page asked for what index.html names; the rest it would load later (the pictures, the
    // modules imported on first use).
    std::map<std::string, json> answers;
    for (const auto& line : standin_.events("resource"))
        answers[line["uri"]] = line;
    EXPECT_TRUE(answers.contains(std::string(kOrigin) + "/index.html"));
    EXPECT_GE(answers.size(), 3u) << "index.html names its script and its stylesheet";
    const std::string unknown = std::string(kOrigin) + "/settings/no-such-page?tab=1";
    files[unknown] = dist / "index.html";
    for (const auto& [address, file] : files)
        if (!answers.contains(address)) {
            standin_.run({{"request", address}});
            if (const auto answer = standin_.wait_for_event("resource", address))
                answers[address] = *answer;
        }

    for (const auto& [address, file] : files) {
        SCOPED_TRACE(address);
        ASSERT_TRUE(answers.contains(address));
        const json& answer = answers[address];
        EXPECT_EQ(answer["from"], "host");
        EXPECT_EQ(answer["status"], 200);
        EXPECT_EQ(answer["headers"].value("Content-Type", ""), kMediaTypes.at(file.extension().string()));
        EXPECT_TRUE(unbase64(answer["body_base64"]) == read_file(file)) << "the bytes differ";
    }
}

// The page's calls go through the bridge to the backend and the fake service and are answered in
// the page; a call from another origin or from a subframe gets nothing.
TEST_F(WineProgram, CallsOfThePageAreAnsweredAndCallsFromElsewhereDropped) {
    FakeApi api;
    api.add_account({.account_id = "acc-1", .email = "user@tolvex.test", .password = "secret"});
    PortForward primary(47301, api.service().port());
    PortForward fallback(47302, api.service().port());
    const auto program = start_with_page();

    standin_.post({{"id", 1}, {"cmd", "vpn_status"}, {"args", json::object()}});
    const auto status = standin_.reply(1);
    ASSERT_TRUE(status) << read_file(standin_.folder() / "record.jsonl");
    EXPECT_EQ(status->value("ok", false), true) << status->dump();

    standin_.post({{"id", 2},
                   {"cmd", "api_login_email"},
                   {"args", {{"email", "user@tolvex.test"}, {"password", "secret"}}}});
    const auto login = standin_.reply(2);
    ASSERT_TRUE(login);
    EXPECT_EQ(login->value("ok", false), true) << login->dump();
    // The page keeps the session and names its token in each call of the account.
    const std::string token = (*login)["value"].value("access_token", "");
    standin_.post({{"id", 3}, {"cmd", "api_me"}, {"args", {{"token", token}}}});
    const auto me = standin_.reply(3);
    ASSERT_TRUE(me);
    EXPECT_EQ(me->value("ok", false), true) << me->dump();
    EXPECT_NE(me->dump().find("user@tolvex.test"), std::string::npos) << me->dump();

    standin_.post({{"id", 4}, {"cmd", "vpn_status"}, {"args", json::object()}},
                  "https://elsewhere.test/index.html");
    standin_.post({{"id", 5}, {"cmd", "vpn_status"}, {"args", json::object()}},
                  std::string(kOrigin) + "/index.html", "sub");
    standin_.post({{"id", 6}, {"cmd", "vpn_status"}, {"args", json::object()}});
    ASSERT_TRUE(standin_.reply(6));
    for (const auto& message : standin_.delivered()) {
        EXPECT_NE(message.value("id", 0), 4) << message.dump();
        EXPECT_NE(message.value("id", 0), 5) << message.dump();
    }
}

// An outside address, followed or opened as a new window, goes to the default browser and is
// never loaded in the view.
TEST_F(WineProgram, OutsideAddressesGoToTheBrowserAndNeverIntoTheView) {
    const auto program = start_with_page();
    const std::string followed = "https://127.0.0.1:47303/pricing?plan=year";
    standin_.run({{"navigate", followed}, {"user_initiated", true}});
    const auto asked = standin_.wait_for_event("navigation_starting", followed);
    ASSERT_TRUE(asked);
    EXPECT_TRUE((*asked)["cancelled"]) << asked->dump();
    EXPECT_TRUE(opened(followed)) << read_file(opener_log_);

    const std::string window = "https://127.0.0.1:47303/help";
    for (const auto& line : standin_.run({{"new_window", window}, {"user_initiated", true}}))
        if (line.value("event", "") == "new_window") {
            EXPECT_TRUE(line["handled"]) << line.dump();
            EXPECT_FALSE(line["popup_opened"]) << line.dump();
        }
    EXPECT_TRUE(opened(window)) << read_file(opener_log_);

    for (const auto& line : standin_.events("resource"))
        EXPECT_TRUE(line["uri"].get<std::string>().starts_with(kOrigin)) << line.dump();
    EXPECT_EQ(standin_.events("document_created").size(), 1u);
}

// A close hides window main and its view; the tray brings back the same page, loaded once; the
// tray's "Выйти" ends the program with code 0.
TEST_F(WineProgram, ACloseHidesThePageAndTheTrayBringsItBackUnreloaded) {
    const auto program = start_with_page();
    const auto navigations = standin_.events("navigation_starting").size();

    // The view follows the window: a new visibility recorded after each message.
    const auto view_shown_becomes = [&](bool shown, std::size_t before) {
        return eventually(
            [&] {
                const auto visible = standin_.events("visible");
                return visible.size() > before && visible.back()["value"] == shown;
            },
            kDeadline);
    };
    auto before = standin_.events("visible").size();
    ASSERT_TRUE(standin_.send_window_message("TolvexWindow", kClose));
    EXPECT_TRUE(view_shown_becomes(false, before));
    json main = standin_.report("TolvexWindow");
    EXPECT_FALSE(main["window_visible"]) << main.dump();
    EXPECT_FALSE(main["view_visible"]) << main.dump();

    before = standin_.events("visible").size();
    ASSERT_TRUE(standin_.send_window_message("TolvexToolkit", kTrayCallback, 1, kLeftUp));
    EXPECT_TRUE(view_shown_becomes(true, before));
    main = standin_.report("TolvexWindow");
    EXPECT_TRUE(main["window_visible"]) << main.dump();
    EXPECT_TRUE(main["view_visible"]) << main.dump();
    EXPECT_EQ(main["bounds"], main["client"]) << main.dump();
    EXPECT_EQ(standin_.events("navigation_starting").size(), navigations);
    EXPECT_EQ(standin_.events("document_created").size(), 1u);
    EXPECT_TRUE(standin_.events("reload").empty());
    EXPECT_EQ(standin_.events("navigate").size(), 1u);

    // From no selection, up is the menu's last entry: "Выйти".
    ASSERT_TRUE(standin_.send_window_message("TolvexToolkit", kTrayCallback, 1, kRightDown));
    ASSERT_TRUE(standin_.send_window_message("#32768", kKeyDown, kKeyUp));
    ASSERT_TRUE(standin_.send_window_message("#32768", kKeyDown, kKeyReturn));
    EXPECT_EQ(program->wait_exit(60s), 0) << program->standard_error();
}

// The update card's road: the page checks, downloads (its progress events reaching the page) and
// installs; the installer starts in the passive mode and the program ends with code 0.
class WineProgramUpdate : public WineProgram {
protected:
    void SetUp() override {
        // A run that stopped half-way may have left the next version installed, and running.
        WinePrefix::end_installed_program();
        prefix_.run("msiexec /x '" + WinePrefix::windows_path(package_) + "' /qn");
        ASSERT_FALSE(std::filesystem::exists(installed_program())) << "another version is installed";
    }
    // The installer starts the version it installed: it goes with the package.
    void TearDown() override {
        WinePrefix::end_installed_program();
        prefix_.run("msiexec /x '" + WinePrefix::windows_path(package_) + "' /qn");
    }

    std::filesystem::path installed_program() const {
        return prefix_.linux_path("C:\\Program Files\\Tolvex\\tolvex.exe");
    }

    const std::filesystem::path package_ = required_env("TOLVEX_WINE_NEXT_PACKAGE");
    const std::string version_ = read_file(package_.parent_path() / "tolvex-next.version");
};

TEST_F(WineProgramUpdate, TheUpdateCardChecksDownloadsAndInstallsThroughMsiexec) {
    FakeApi api;
    PortForward download(47304, api.service().port()); // the test build's download host
    const std::string path = "/releases/tolvex-" + version_ + "-x64.msi";
    api.service().on(
        "GET", "/releases/latest.json",
        {.status = 200,
         .body =
             json{{"version", version_},
                  {"notes", "Исправления"},
                  {"pub_date", "2026-01-01T00:00:00Z"},
                  {"platforms",
                   {{"windows-x86_64",
                     {{"url", api.service().url(path)},
                      {"signature", base64(read_file(package_.parent_path() / "tolvex-next.minisig"))}}}}}}
                 .dump()});
    api.service().on("GET", path, {.status = 200, .body = read_file(package_)});
    const auto program = start_with_page();

    standin_.post({{"id", 1}, {"cmd", "plugin:updater|check"}, {"args", json::object()}});
    const auto found = standin_.reply(1);
    ASSERT_TRUE(found && found->value("ok", false)) << (found ? found->dump() : "no answer");
    EXPECT_EQ((*found)["value"]["version"], version_);
    const auto rid = (*found)["value"]["rid"].get<std::uint64_t>();

    standin_.post({{"id", 2}, {"cmd", "plugin:updater|download"}, {"args", {{"rid", rid}, {"onEvent", 7}}}});
    const auto downloaded = standin_.reply(2);
    ASSERT_TRUE(downloaded && downloaded->value("ok", false))
        << (downloaded ? downloaded->dump() : "no answer");
    std::vector<std::string> progress;
    for (const auto& message : standin_.delivered())
        if (message.value("event", "") == "updater-progress-7")
            progress.push_back(message["payload"]["event"]);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), "started");
    EXPECT_EQ(progress.back(), "finished");

    standin_.post({{"id", 3}, {"cmd", "plugin:updater|install"}, {"args", {{"rid", rid}}}});
    std::optional<int> code;
    const std::string installer =
        WinePrefix::installer_run_until([&] { return (code = program->wait_exit(50ms)).has_value(); });
    EXPECT_NE(installer.find(" /i "), std::string::npos) << installer;
    EXPECT_NE(installer.find(".msi /passive /norestart TOLVEX_RELAUNCH=1"), std::string::npos) << installer;
    if (!code)
        code = program->wait_exit(50ms);
    // Wine's own teardown may crash once the program has ended itself for the installer: only
    // Wine's fault report after it makes that the program's code 0.
    if (code == 128 + SIGSEGV && !installer.empty() &&
        WinePrefix::ends_with_wine_fault(program->standard_error()))
        code = 0;
    EXPECT_EQ(code, 0) << program->standard_error();
    // The program ends for the installer without a word to the page.
    for (const auto& message : standin_.delivered())
        EXPECT_NE(message.value("id", 0), 3) << message.dump();
    EXPECT_EQ(file_version(installed_program()), version_);
}

} // namespace
} // namespace tolvex::testing
