/*
 * Tests the update path: minisign signature checks, reading the update manifest within its limits,
 * and the Updater's cycle of check, download and install against a fake HTTP service, with the
 * program to replace in a temporary folder. check gives null when the feed holds nothing newer, or
 * an object whose rid names the update found. download streams the package into a file with
 * .update- in its name beside the program and checks its signature, removing that file on any
 * failure; install then replaces the program with it. Keys and signatures come from running the
 * minisign command-line tool, so that tool must be on the path. The last test runs the same cycle
 * as a page would, through the shell's message bridge with a headless toolkit.
 */
#include "fixtures/fake_service.h"
#include "fixtures/probe_web_files.h"
#include "fixtures/temp_dir.h"
#include "shell/headless/headless_toolkit.h"
#include "shell/shell.h"
#include "shell/update/minisign.h"
#include "shell/update/updater.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <gtest/gtest.h>
#include <set>
#include <sodium.h>
#include <sys/stat.h>

namespace tolvex::shell {
namespace {

using nlohmann::json;

std::string base64(const std::string& bytes) {
    // The libsodium length macro counts a terminating NUL, so the buffer has room for what
    // sodium_bin2base64 writes, and the resize drops that NUL.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

// A minisign key pair made with the minisign tool, and signatures of files with it.
class SigningKey {
public:
    // Only a reference to the folder is kept, so the TempDir must outlive the key; in UpdaterTest,
    // dir is declared before key for this reason. The tool is run with -G to make a pair, -W to
    // leave the secret key without a password and -f to overwrite, writing the files name.pub and
    // name.sec.
    explicit SigningKey(const testing::TempDir& dir, const std::string& name) : dir_(dir), name_(name) {
        const std::string command =
            "minisign -G -W -f -p '" + path("pub") + "' -s '" + path("sec") + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("minisign could not make a key");
    }
    // The whole .pub file, comment line included, in base64: the form that config.pubkey and
    // verify_minisign take.
    std::string public_key() const { return base64(testing::read_file(path("pub"))); }
    // The manifest's form of a signature over the bytes: the whole .minisig file in base64.
    std::string sign(const std::string& bytes, bool legacy = false) const {
        // Each call overwrites the same name.data and name.sig, so a signature file that is read
        // must be read before the next sign with the same key.
        testing::write_file(path("data"), bytes);
        // The -l flag makes a legacy signature over the data itself; the trusted comment set with
        // -t is what the tampering test below changes.
        const std::string command = "minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + path("sec") +
                                    "' -m '" + path("data") + "' -x '" + path("sig") +
                                    "' -t 'tolvex test' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("minisign could not sign");
        return base64(testing::read_file(path("sig")));
    }

private:
    std::string path(const std::string& what) const { return (dir_.path() / (name_ + "." + what)).string(); }
    const testing::TempDir& dir_;
    std::string name_;
};

TEST(Minisign, AcceptsOnlyTheKeysSignatureOverTheseBytes) {
    testing::TempDir dir;
    SigningKey key(dir, "release"), other(dir, "other");
    const std::string package = "the new program";
    const std::string good = key.sign(package);
    // This is the .sig of good, read now because the legacy sign in the table below writes to
    // release.sig again.
    std::string tampered_file = testing::read_file(dir / "release.sig");
    // The same number of characters goes in, so the file keeps its form and only the signed
    // comment differs.
    tampered_file.replace(tampered_file.find("tolvex test"), 11, "tolvex TEST");
    struct Case {
        const char* name;
        std::string data;
        std::string signature;
        std::string key;
        const char* error; // empty: accepted
    };
    const std::vector<Case> kCases{
        {"prehashed", package, good, key.public_key(), ""},
        // Signs the data itself, which would have a package held whole in memory to be checked.
        {"legacy", package, key.sign(package, true), key.public_key(),
         "the update signature is a legacy minisign signature"},
        {"other bytes", package + "!", good, key.public_key(), "the update's signature does not match"},
        {"other key", package, other.sign(package), key.public_key(),
         "the update was signed with another key"},
        {"changed trusted comment", package, base64(tampered_file), key.public_key(),
         "the update's signature comment does not match"},
        {"missing signature", package, "", key.public_key(),
         "the update signature is not a minisign signature"},
        {"not base64", package, "@@@", key.public_key(), "the update signature is not a minisign signature"},
        {"no key configured", package, good, "", "the update key is not a minisign public key"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto result = verify_minisign(c.data, c.signature, c.key);
        // An empty error text marks a case that must be accepted.
        if (*c.error == '\0') {
            EXPECT_TRUE(result.ok()) << result.error();
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), c.error);
        }
    }
    EXPECT_EQ(key.public_key().size(), 152u);
}

TEST(UpdateManifest, ReadsTheFeedOrSaysWhyNot) {
    // The manifest takes a leading v that parse_semver refuses, and stores the version without it.
    auto good = parse_manifest(R"({"version": "v0.2.0", "notes": "n", "pub_date": "2025-03-01T08:00:00Z",
        "platforms": {"linux-x86_64": {"url": "https://h/p", "signature": "s"}}})");
    ASSERT_TRUE(good.ok()) << good.error();
    EXPECT_EQ(good->version.text(), "0.2.0");
    EXPECT_EQ(good->platforms.at("linux-x86_64").url, "https://h/p");
    // The feed's own texts are named by their first 512 bytes, however long the feed makes them.
    const std::string long_text(64 * 1024, 'z');
    // A long text is quoted by its first 512 bytes followed by an ellipsis.
    const std::string head = long_text.substr(0, 512) + "…";
    struct Case {
        std::string body;
        std::string error;
    };
    const std::vector<Case> cases{
        {"<html>", "the update manifest could not be read: not a JSON object"},
        {R"({"platforms": {}})", "the update manifest could not be read: no version"},
        {R"({"version": "latest", "platforms": {}})",
         "the update manifest could not be read: version latest is not a semantic version"},
        {R"({"version": ")" + long_text + R"(", "platforms": {}})",
         "the update manifest could not be read: version " + head + " is not a semantic version"},
        {R"({"version": "1.0.0"})", "the update manifest could not be read: no platforms"},
        {R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"url": "u"}}})",
         "the update manifest could not be read: platform linux-x86_64 needs a url and a signature"},
        {R"({"version": "1.0.0", "platforms": {")" + long_text + R"(": {}}})",
         "the update manifest could not be read: platform " + head + " needs a url and a signature"},
    };
    for (const auto& c : cases) {
        // Only the head of each body goes into the trace, so the 64 KiB cases stay out of the
        // output.
        SCOPED_TRACE(c.body.substr(0, 80));
        auto manifest = parse_manifest(c.body);
        ASSERT_FALSE(manifest.ok());
        EXPECT_EQ(manifest.error(), c.error);
    }
}

// Copying and writing a parsed value recurse, so a feed nested without bound must never be built.
TEST(UpdateManifest, RefusesNestingDeeperThanTheApiAllows) {
    // The outer object and levels - 1 nested arrays give exactly levels levels of nesting, so 128
    // is the deepest allowed feed and 129 the first one refused.
    const auto nested = [](int levels) {
        return R"({"version": "1.0.0", "platforms": {}, "x": )" + std::string(levels - 1, '[') +
               std::string(levels - 1, ']') + "}";
    };
    EXPECT_TRUE(parse_manifest(nested(128)).ok());
    // 100000 levels get the same message, so the depth is refused with the same message whether it
    // is just over the limit or far over it.
    for (int levels : {129, 100000}) {
        auto manifest = parse_manifest(nested(levels));
        ASSERT_FALSE(manifest.ok()) << levels;
        EXPECT_EQ(manifest.error(),
                  "the update manifest could not be read: nested more than 128 levels deep");
    }
}

// The feed on a fake download host and a program file in a temporary folder.
class UpdaterTest : public ::testing::Test {
protected:
    UpdaterTest() {
        // The program is made executable so that the test can check the installed file still
        // carries the execute bit.
        testing::write_file(program, "the running program");
        ::chmod(program.c_str(), 0755);
        config.endpoints = {service.url("/releases/latest.json")};
        config.pubkey = key.public_key();
    }
    void publish(const std::string& version, const std::string& package, const std::string& signature) {
        // Each publish registers the same paths again; the tests that call it in a loop, or
        // override the package after it, rely on the latest registration taking over.
        service.on("GET", "/releases/latest.json",
                   {.status = 200,
                    .body = json{{"version", version},
                                 {"notes", "Исправления"},
                                 {"pub_date", "2025-03-01T08:00:00Z"},
                                 {"platforms",
                                  {{platform::update_target(),
                                    {{"url", service.url("/releases/tolvex")}, {"signature", signature}}}}}}
                                .dump()});
        service.on("GET", "/releases/tolvex", {.status = 200, .body = package});
    }
    Updater updater(std::uint64_t max_package_bytes = Updater::kMaxPackageBytes) {
        // The running version is always 0.1.40, so a published 0.1.40 or below counts as nothing
        // newer.
        return Updater(config, *parse_semver("0.1.40"), program, platform::update_target(),
                       max_package_bytes);
    }
    // The files the download writes beside the program before it replaces it.
    std::vector<std::filesystem::path> update_files() const {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            if (entry.path().filename().string().find(".update-") != std::string::npos)
                found.push_back(entry.path());
        return found;
    }

    testing::TempDir dir;
    testing::FakeService service;
    SigningKey key{dir, "release"};
    std::filesystem::path program = dir / "tolvex";
    UpdaterConfig config;
};

TEST_F(UpdaterTest, AGoodSignatureInstallsTheNewProgram) {
    publish("0.1.41", "the new program", key.sign("the new program"));
    Updater u = updater();
    auto found = u.check();
    ASSERT_TRUE(found.ok()) << found.error();
    ASSERT_TRUE(found->is_object());
    EXPECT_EQ((*found)["currentVersion"], "0.1.40");
    EXPECT_EQ((*found)["version"], "0.1.41");
    EXPECT_EQ((*found)["body"], "Исправления");
    std::vector<std::string> steps;
    // Progress holds three callbacks: started with the length if it is known, chunk with the size
    // of each piece, and finished.
    Updater::Progress progress{[&](std::optional<std::uint64_t> length) {
                                   steps.push_back("started " + (length ? std::to_string(*length) : "?"));
                               },
                               [&](std::uint64_t n) { steps.push_back("chunk " + std::to_string(n)); },
                               [&] { steps.push_back("finished"); }};
    const auto rid = (*found)["rid"].get<std::uint64_t>();
    ASSERT_TRUE(u.download(rid, progress).ok());
    // The package is the 15 bytes of the new program's text, sent with a known length and arriving
    // here as one piece.
    EXPECT_EQ(steps, (std::vector<std::string>{"started 15", "chunk 15", "finished"}));
    // Install is a separate call, taking the same rid after a successful download.
    ASSERT_TRUE(u.install(rid).ok());
    EXPECT_EQ(testing::read_file(program), "the new program");
    struct stat info {};
    ASSERT_EQ(::stat(program.c_str(), &info), 0);
    // The replaced program keeps its execute bit for the owner.
    EXPECT_TRUE(info.st_mode & S_IXUSR);
    // A successful install leaves no .update- file behind.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".update-"), std::string::npos)
            << "temporary file left";
}

TEST_F(UpdaterTest, ABadOrMissingSignatureReplacesNothing) {
    SigningKey stranger(dir, "stranger");
    struct Case {
        const char* name;
        std::string signature;
        const char* error;
    };
    const std::vector<Case> kCases{
        {"signed other bytes", key.sign("another program"), "the update's signature does not match"},
        {"signed by another key", stranger.sign("the new program"), "the update was signed with another key"},
        {"no signature", "", "the update signature is not a minisign signature"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case publishes anew and makes a fresh Updater, so no download from an earlier case
        // is left over.
        publish("0.2.0", "the new program", c.signature);
        Updater u = updater();
        auto found = u.check();
        ASSERT_TRUE(found.ok() && found->is_object());
        const auto rid = (*found)["rid"].get<std::uint64_t>();
        auto downloaded = u.download(rid, {});
        // Every bad signature is refused by download, before install would touch the program.
        ASSERT_FALSE(downloaded.ok());
        EXPECT_EQ(downloaded.error(), c.error);
        // A refused download does not count as downloaded, so install refuses as well.
        EXPECT_EQ(u.install(rid).error(), "the update has not been downloaded");
        EXPECT_EQ(testing::read_file(program), "the running program");
        EXPECT_EQ(update_files(), std::vector<std::filesystem::path>{}) << "the refused package is removed";
    }
}

// Each piece goes to the package's file as it arrives, so that the package never stands whole in
// memory; the installed program is the signed bytes.
TEST_F(UpdaterTest, ThePackageIsWrittenToItsFileAsItArrives) {
    std::string package;
    // A linear congruential sequence in 32-bit unsigned arithmetic, which wraps by the language's
    // rules; its upper bits give about 3 MB of varied bytes, enough to arrive in many pieces.
    for (std::uint32_t x = 1; package.size() < 3'000'000; x = x * 1103515245 + 12345)
        package += static_cast<char>(x >> 16);
    publish("0.1.41", package, key.sign(package));
    Updater u = updater();
    auto found = u.check();
    ASSERT_TRUE(found.ok() && found->is_object());
    std::uint64_t received = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> received_and_written;
    Updater::Progress progress;
    progress.chunk = [&](std::uint64_t size) {
        received += size;
        // Looked at during the chunk callback, the single .update- file must already hold every
        // byte received so far; anything other than exactly one such file counts as 0 bytes
        // written.
        const auto files = update_files();
        received_and_written.emplace_back(received,
                                          files.size() == 1 ? std::filesystem::file_size(files[0]) : 0);
    };
    const auto rid = (*found)["rid"].get<std::uint64_t>();
    auto downloaded = u.download(rid, progress);
    ASSERT_TRUE(downloaded.ok()) << downloaded.error();
    // With a single piece this test would prove nothing about writing as data arrives.
    ASSERT_GT(received_and_written.size(), 1u) << "the package arrives in pieces";
    const auto behind = std::count_if(received_and_written.begin(), received_and_written.end(),
                                      [](const auto& step) { return step.second != step.first; });
    EXPECT_EQ(behind, 0) << "pieces after which the file did not hold what had arrived";
    EXPECT_EQ(received, package.size());
    ASSERT_TRUE(u.install(rid).ok());
    EXPECT_TRUE(testing::read_file(program) == package) << "the installed program is the signed bytes";
    EXPECT_EQ(update_files(), std::vector<std::filesystem::path>{});
}

TEST_F(UpdaterTest, AnEndlessPackageIsRefusedAtTheBoundAndItsFileRemoved) {
    publish("0.1.41", "the new program", key.sign("the new program"));
    service.on("GET", "/releases/tolvex",
               {.status = 200, .body = std::string(64 * 1024, 'x'), .endless = true});
    // A bound of 4 MiB, which is the 4194304 bytes named in the error.
    Updater u = updater(4 * 1024 * 1024);
    auto found = u.check();
    ASSERT_TRUE(found.ok() && found->is_object());
    std::uint64_t received = 0;
    std::size_t files_while_downloading = 0;
    Updater::Progress progress;
    progress.chunk = [&](std::uint64_t size) {
        received += size;
        files_while_downloading = std::max(files_while_downloading, update_files().size());
    };
    const auto rid = (*found)["rid"].get<std::uint64_t>();
    auto downloaded = u.download(rid, progress);
    ASSERT_FALSE(downloaded.ok());
    EXPECT_EQ(downloaded.error(), "response body larger than 4194304 bytes");
    // No piece past the bound reaches the progress callback.
    EXPECT_LE(received, 4u * 1024 * 1024);
    // While the download ran there was exactly one package file, and afterwards there is none.
    EXPECT_EQ(files_while_downloading, 1u);
    EXPECT_EQ(update_files(), std::vector<std::filesystem::path>{});
    EXPECT_EQ(u.install(rid).error(), "the update has not been downloaded");
    EXPECT_EQ(testing::read_file(program), "the running program");
}

// The page checks every 30 minutes for as long as the program runs: the updater keeps what the
// latest check found, and nothing of the checks before it.
TEST_F(UpdaterTest, OnlyTheLatestCheckIsKept) {
    publish("0.1.41", "the new program", key.sign("the new program"));
    Updater u = updater();
    std::set<std::uint64_t> rids;
    // Thirty checks of the same version all name one entry, not thirty.
    for (int i = 0; i < 30; ++i) {
        auto found = u.check();
        ASSERT_TRUE(found.ok() && found->is_object());
        rids.insert((*found)["rid"].get<std::uint64_t>());
    }
    ASSERT_EQ(rids.size(), 1u) << "the same update keeps its one entry";
    const std::uint64_t first = *rids.begin();
    ASSERT_TRUE(u.download(first, {}).ok());
    // A check that finds the same update again keeps the file already downloaded.
    ASSERT_TRUE(u.check().ok());
    ASSERT_EQ(update_files().size(), 1u) << "a check of the same update keeps its download";

    publish("0.1.42", "the newer program", key.sign("the newer program"));
    // A newer version replaces the entry: the earlier rid and its file are gone, and download and
    // install each refuse it with their own messages.
    auto newer = u.check();
    ASSERT_TRUE(newer.ok() && newer->is_object());
    const auto second = (*newer)["rid"].get<std::uint64_t>();
    EXPECT_NE(second, first);
    EXPECT_EQ(update_files(), std::vector<std::filesystem::path>{}) << "the earlier download is gone";
    EXPECT_EQ(u.download(first, {}).error(), "no update with id " + std::to_string(first));
    EXPECT_EQ(u.install(first).error(), "the update has not been downloaded");
    ASSERT_TRUE(u.download(second, {}).ok());
    ASSERT_TRUE(u.install(second).ok());
    EXPECT_EQ(testing::read_file(program), "the newer program");
}

// A feed may name a package by an address of any length; the failure names it by its head.
TEST_F(UpdaterTest, AFailedDownloadNamesTheAddressByItsHead) {
    // A query of 100 KiB makes the address far longer than the 512 bytes an error may quote.
    const std::string url = service.url("/releases/tolvex?" + std::string(100 * 1024, 'q'));
    service.on(
        "GET", "/releases/latest.json",
        {.status = 200,
         .body =
             json{{"version", "0.1.41"},
                  {"platforms",
                   {{platform::update_target(), {{"url", url}, {"signature", key.sign("the new program")}}}}}}
                 .dump()});
    service.on("GET", "/releases/tolvex", {.status = 404, .body = "not here"});
    Updater u = updater();
    auto found = u.check();
    ASSERT_TRUE(found.ok() && found->is_object());
    auto downloaded = u.download((*found)["rid"].get<std::uint64_t>(), {});
    ASSERT_FALSE(downloaded.ok());
    // The error quotes the address by its first 512 bytes, then an ellipsis, then the HTTP status.
    EXPECT_EQ(downloaded.error(), url.substr(0, 512) + "…: HTTP 404");
    EXPECT_EQ(update_files(), std::vector<std::filesystem::path>{});
}

TEST_F(UpdaterTest, NothingNewerAndBrokenFeeds) {
    publish("0.1.40", "same", key.sign("same"));
    // Equal and older versions both give null, not an error.
    EXPECT_TRUE(updater().check()->is_null());
    publish("0.1.39", "older", key.sign("older"));
    EXPECT_TRUE(updater().check()->is_null());
    service.on("GET", "/releases/latest.json", {.status = 200, .body = "{not json"});
    // A feed that is not JSON gets the manifest reader's message, while a 404 feed is only checked
    // to fail.
    EXPECT_EQ(updater().check().error(), "the update manifest could not be read: not a JSON object");
    service.on("GET", "/releases/latest.json", {.status = 404});
    EXPECT_FALSE(updater().check().ok());
    EXPECT_EQ(testing::read_file(program), "the running program");
}

TEST_F(UpdaterTest, ThePageRunsTheCycleThroughTheBridge) {
    publish("0.1.41", "the new program", key.sign("the new program"));
    HeadlessToolkit toolkit;
    AppHandle app(Deployment{}, platform::Paths{});
    const AppContext context = generated_context(probe_web_files());
    auto shell = Shell::create(app, context, toolkit, nullptr);
    // This Updater is built without a size bound, so it uses the default, and it runs from the
    // version in the probe files' context.
    add_updater_facilities(*shell, std::make_shared<Updater>(config, context.package.version, program));
    ASSERT_TRUE(
        shell->build_window(shell->window_builder(*context.window("main")).value(), dir / "profile").ok());
    const MessageSource page{"main", "tolvex://localhost/index.html", true};
    auto messages = [&] {
        std::vector<json> out;
        // Each delivered script is a call whose JSON argument lies between its first opening and
        // its last closing parenthesis.
        for (const auto& script : toolkit.window("main")->delivered)
            out.push_back(
                json::parse(script.substr(script.find('(') + 1, script.rfind(')') - script.find('(') - 1)));
        return out;
    };
    // The toolkit is pumped until a message carrying this id arrives; events carry no id and read
    // as 0.
    auto reply_to = [&](std::uint64_t id) {
        json reply;
        toolkit.pump_until([&] {
            for (const auto& m : messages())
                if (m.value("id", std::uint64_t(0)) == id)
                    reply = m;
            return !reply.is_null();
        });
        return reply;
    };
    toolkit.simulate_ipc(page, R"({"id": 1, "cmd": "plugin:updater|check", "args": {}})");
    const json found = reply_to(1);
    ASSERT_EQ(found["ok"], true) << found.dump();
    const auto rid = found["value"]["rid"].get<std::uint64_t>();
    // download_and_install does both steps in one command, and onEvent 9 names the channel on
    // which its progress is sent.
    toolkit.simulate_ipc(page, json{{"id", 2},
                                    {"cmd", "plugin:updater|download_and_install"},
                                    {"args", {{"rid", rid}, {"onEvent", 9}}}}
                                   .dump());
    EXPECT_EQ(reply_to(2)["ok"], true);
    EXPECT_EQ(testing::read_file(program), "the new program");
    std::vector<std::string> events;
    for (const auto& m : messages())
        if (m.contains("event")) {
            // Progress events go out under the name updater-progress-9, built from the onEvent
            // number.
            EXPECT_EQ(m["event"], "updater-progress-9");
            events.push_back(m["payload"]["event"]);
        }
    EXPECT_EQ(events, (std::vector<std::string>{"started", "progress", "finished"}));
    // The runtime is left idle before the fixture's folder and service are destroyed.
    app.runtime().wait_idle();
}

} // namespace
} // namespace tolvex::shell
