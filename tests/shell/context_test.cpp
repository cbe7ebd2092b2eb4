/*
 * Checks the AppContext that generated_context builds around a table of embedded web files:
 * product settings, package fields with the version split into numbers, the one window, the
 * updater settings and the default icon, all read from the compiled-in configuration. The last
 * test parses the configuration source itself, changes a single key through a JSON pointer and
 * expects read_app_config to refuse it with a message naming that key, so the exact error text is
 * part of the contract.
 */
#include "fixtures/probe_web_files.h"
#include "shell/context.h"
#include "shell/generated.h"

#include <gtest/gtest.h>

namespace tolvex::shell {
namespace {

TEST(Context, CarriesTheCompiledInConfiguration) {
    // generated_context stores the address of the file table it is given rather than its own
    // table, which the assets check below confirms by comparing pointers.
    const AppContext context = generated_context(probe_web_files());
    EXPECT_EQ(context.config.product_name, "Tolvex");
    EXPECT_EQ(context.config.version, "0.1.40");
    EXPECT_EQ(context.config.identifier, "net.tolvex.vpn");
    EXPECT_EQ(context.package.name, "Tolvex");
    // The version text is split into numeric major, minor and patch parts; an empty pre list means
    // the version carries no pre-release part.
    EXPECT_EQ(context.package.version.major, 0u);
    EXPECT_EQ(context.package.version.minor, 1u);
    EXPECT_EQ(context.package.version.patch, 40u);
    EXPECT_TRUE(context.package.version.pre.empty());
    EXPECT_EQ(context.package.authors, "Tolvex");
    EXPECT_EQ(context.package.description, "Tolvex VPN Desktop Client");
    EXPECT_EQ(context.package.package_name, "tolvex-desktop");
    EXPECT_FALSE(context.config.csp.has_value());
    EXPECT_EQ(context.assets, &probe_web_files());
    // The number of allowed permission keys is pinned here; the facilities test asks 114 of them
    // after skipping the process and updater keys, so 6 of the 120 are those, and changing the
    // permission set means changing both numbers.
    EXPECT_EQ(context.permissions.allowed.size(), 120u);
}

TEST(Context, HasTheOneFramelessWindow) {
    const AppContext context = generated_context(probe_web_files());
    ASSERT_EQ(context.config.windows.size(), 1u);
    // window looks a label up among the configured windows and answers null for a label that is
    // not there, as the check of "other" at the end shows.
    const WindowConfig* main = context.window("main");
    ASSERT_NE(main, nullptr);
    EXPECT_FALSE(main->create);
    EXPECT_EQ(main->url, "index.html");
    EXPECT_EQ(main->title, "Tolvex");
    EXPECT_EQ(main->width, 360);
    EXPECT_EQ(main->height, 720);
    EXPECT_EQ(main->min_width, 320);
    EXPECT_EQ(main->min_height, 600);
    EXPECT_TRUE(main->center);
    EXPECT_FALSE(main->resizable);
    // With decorations off the window has no system frame; the facilities test reads the same
    // setting back as is_decorated false.
    EXPECT_FALSE(main->decorations);
    EXPECT_TRUE(main->closable);
    EXPECT_TRUE(main->visible);
    EXPECT_FALSE(main->incognito);
    EXPECT_FALSE(main->zoom_hotkeys_enabled);
    EXPECT_FALSE(main->use_https_scheme);
    EXPECT_EQ(context.window("other"), nullptr);
}

TEST(Context, PointsTheUpdaterAtTheDownloadHost) {
    const AppContext context = generated_context(probe_web_files());
    ASSERT_EQ(context.config.updater.endpoints.size(), 1u);
    EXPECT_EQ(context.config.updater.endpoints[0], "https://127.0.0.1:47304/releases/latest.json");
    EXPECT_EQ(context.config.updater.windows_install_mode, "passive");
    // The default icon is 32 pixels wide, and 4096 bytes of RGBA at 4 bytes a pixel make 1024
    // pixels, so it is 32 by 32.
    EXPECT_EQ(context.default_icon.width, 32u);
    EXPECT_EQ(context.default_icon.rgba.size(), 4096u);
}

TEST(AppConfig, NamesTheFirstBadKey) {
    // Each case starts from the valid compiled-in source, so the only bad key in a changed copy is
    // the one the case writes.
    auto source = nlohmann::json::parse(generated::app_config_source());
    struct Case {
        const char* pointer;
        nlohmann::json value;
        const char* error;
    };
    const std::vector<Case> kCases{
        {"/version", "0.1", "invalid version: expected a semantic version"},
        {"/identifier", "../x", "invalid identifier: expected a folder name"},
        {"/app/windows/0/width", "wide", "invalid app.windows[0].width: expected a positive number"},
        {"/app/windows/0/resizable", 0, "invalid app.windows[0].resizable: expected a boolean"},
        {"/app/windows/0/url", "https://elsewhere.example/",
         "invalid app.windows[0].url: expected a path of the embedded web files"},
        {"/plugins/updater/endpoints",
         {"http://127.0.0.1/latest.json"},
         "invalid plugins.updater.endpoints: expected https addresses"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pointer);
        auto changed = source;
        // The JSON pointer reaches into arrays by index, so /app/windows/0/width is the first
        // window's width, which the error message spells app.windows[0].width.
        changed[nlohmann::json::json_pointer(c.pointer)] = c.value;
        auto config = read_app_config(changed);
        ASSERT_FALSE(config.ok());
        EXPECT_EQ(config.error(), c.error);
    }
    auto missing = source;
    // A removed key gets its own missing key message rather than an invalid value message.
    missing["app"]["windows"][0].erase("label");
    EXPECT_EQ(read_app_config(missing).error(), "missing key app.windows[0].label");
}

} // namespace
} // namespace tolvex::shell
