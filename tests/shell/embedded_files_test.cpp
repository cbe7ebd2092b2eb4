/*
 * Tests the table of compressed web files the program compiles in and serves to its window.
 * tools::pack turns source files into rows of key and Brotli stream plus a seed and a list of
 * displacements; EmbeddedFiles looks a key up in that table and decodes its stream, and
 * resolve_asset maps a request path onto a key with fallbacks and a media type chosen by
 * media_type. The tests cover round trips, exact lookup, corrupt streams, path fallbacks, content
 * sniffing, the packer's refusals and its reading of a folder.
 */
#include "api/open_payment_link.h"
#include "fixtures/probe_web_files.h"
#include "fixtures/temp_dir.h"
#include "shell/embedded_files.h"
#include "web_packer.h"

#include <array>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <regex>
#include <set>

namespace tolvex::shell {
namespace {

// A packed table held in memory, viewed the way the program views its compiled-in one.
class PackedFiles {
public:
    // Packs the files and fills an EmbeddedFiles view over the result the way the compiled-in
    // table is laid out; a packing error is thrown, so a bad set fails the test at construction
    // rather than leaving an empty view.
    explicit PackedFiles(const std::vector<tools::SourceFile>& files) {
        auto packed = tools::pack(files);
        if (!packed.ok())
            throw std::runtime_error(packed.error());
        table_ = std::move(packed).value();
        for (const auto& row : table_.rows)
            rows_.push_back({row.key, row.stream});
        view_.seed = table_.seed;
        view_.displacements = table_.displacements;
        view_.rows = rows_;
    }
    const EmbeddedFiles& files() const { return view_; }
    const tools::PackedTable& table() const { return table_; }

private:
    // table_ and rows_ are declared before view_, so both exist before the view is filled and
    // outlive it.
    tools::PackedTable table_;
    std::vector<EmbeddedRow> rows_;
    EmbeddedFiles view_;
};

// Both strings begin with the standard PNG and JPEG file signatures followed by plain text, so
// only their leading bytes can identify them.
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + "picture";
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "photo";

// The shapes of the interface's real set: content-hashed names under /assets and one page.
std::vector<tools::SourceFile> interface_like_set() {
    return {
        {"/index.html", "<!doctype html><div id=\"root\"></div>"},
        {"/assets/index-B0T_V5pl.js", "console.log('main');"},
        {"/assets/index-DvUpZXI4.css", "body{margin:0}"},
        {"/assets/vex-icon-DqpMG0Th.png", kPng},
        {"/assets/logo-tXcjaOyu.jpeg", kJpeg},
        {"/about.html", "<p>about</p>"},
        {"/docs/index.html", "<p>docs</p>"},
        {"/assets/blob.bin", std::string("\0\1\2\3", 4)},
    };
}

// Each byte takes the low 8 bits of one draw; with a fixed seed the same incompressible content
// comes back on every run.
std::string random_bytes(std::mt19937& rng, std::size_t n) {
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(rng() & 0xff);
    return s;
}

TEST(EmbeddedFiles, EveryPackedFileRoundTrips) {
    std::mt19937 rng(7);
    // From one file to several buckets, with text, incompressible bytes and an empty file.
    for (std::size_t count : {1u, 5u, 6u, 12u, 40u}) {
        SCOPED_TRACE(count);
        std::vector<tools::SourceFile> files;
        // File 0 is empty, files whose index is not a multiple of 3 are runs of 40 times the index
        // in letters that compress well, and files 3, 6, 9 and so on are 700 random bytes that do
        // not.
        for (std::size_t i = 0; i < count; ++i)
            files.push_back(
                {"/assets/file-" + std::to_string(i) + (i % 2 ? ".js" : ".jpg"),
                 i == 0 ? std::string() : (i % 3 ? std::string(40 * i, 'a') : random_bytes(rng, 700))});
        PackedFiles packed(files);
        // One displacement per five files, rounded up: 1 file gives 1, 5 give 1, 6 give 2, 12 give
        // 3 and 40 give 8.
        EXPECT_EQ(packed.table().displacements.size(), (count + 4) / 5);
        std::set<std::string_view> keys;
        for (const auto& f : files) {
            SCOPED_TRACE(f.key);
            keys.insert(f.key);
            auto bytes = packed.files().get(f.key);
            ASSERT_TRUE(bytes.has_value());
            EXPECT_EQ(*bytes, f.bytes);
        }
        auto listed = packed.files().keys();
        // keys() must list exactly the packed keys; comparing as sets ignores the order it lists
        // them in.
        EXPECT_EQ(std::set<std::string_view>(listed.begin(), listed.end()), keys);
    }
}

// Reads fixtures/shell_web afresh and compares it with the table compiled into the test build, so
// a table packed from older files fails here.
TEST(EmbeddedFiles, TheBuildsTableHoldsTheFilesOnDisk) {
    const std::filesystem::path root =
        std::filesystem::path(TOLVEX_TEST_SOURCE_DIR) / "fixtures" / "shell_web";
    auto files = tools::read_tree(root);
    ASSERT_TRUE(files.ok()) << files.error();
    ASSERT_FALSE(files->empty());
    // Equal counts plus a match for every file on disk mean the table holds no extra rows either.
    EXPECT_EQ(probe_web_files().rows.size(), files->size());
    for (const auto& f : files.value()) {
        SCOPED_TRACE(f.key);
        auto bytes = probe_web_files().get(f.key);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(*bytes, f.bytes);
    }
}

// The page and the backend take the product site from one setting of the build: every pricing
// link of the program's interface is the page the backend opens when it has no payment link.
TEST(EmbeddedFiles, TheProgramsPageLinksToThePricingPageTheBackendOpens) {
    // The address the backend opens when it gets an error in place of a payment link; the set of
    // links found must equal a one-element set, so the scripts hold at least one pricing link and
    // every one of them is this address.
    const std::string opened = api::payment_page_address(Deployment::compiled_in(), Err("no link"));
    const std::regex pricing_link(R"(https://[^"'`\s]*/pricing)");
    std::set<std::string> linked;
    for (const auto key : program_web_files().keys()) {
        // Only script files are searched; a pricing link in HTML or CSS is not counted.
        if (!key.ends_with(".js"))
            continue;
        const std::string script = program_web_files().get(key).value();
        for (std::sregex_iterator it(script.begin(), script.end(), pricing_link), end; it != end; ++it)
            linked.insert(it->str());
    }
    EXPECT_EQ(linked, std::set<std::string>{opened});
}

TEST(EmbeddedFiles, NearMissKeysMiss) {
    PackedFiles packed(interface_like_set());
    // Each near miss differs from a stored key by case, a slash, a space, one character, a missing
    // part or emptiness; get matches keys exactly, unlike resolve_asset, which falls back.
    static constexpr std::array<const char*, 9> kMisses{
        "/Index.html",
        "/index.html/",
        "index.html",
        "/index.htm",
        "/index.html ",
        " /index.html",
        "/assets/index-B0T_V5pL.js",
        "/assets/",
        "",
    };
    for (const char* key : kMisses) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(packed.files().get(key).has_value());
    }
    // A key with a trailing NUL byte must miss too, so lookup compares the whole length of the
    // view and does not stop at a zero byte.
    EXPECT_FALSE(packed.files().get(std::string_view("/index.html\0", 12)).has_value());
}

TEST(EmbeddedFiles, ACorruptStreamYieldsNothing) {
    const std::string text(5000, 'x');
    auto packed = tools::pack({{"/index.html", text}});
    ASSERT_TRUE(packed.ok());
    const std::string good = packed->rows[0].stream;
    // The unchanged stream must decode to the text first, so each case below fails only through
    // its own change.
    ASSERT_EQ(brotli_decode(good, good.size()), text);

    std::string flipped = good;
    // XOR with a fixed value alters the middle byte; the result may still be a valid stream, hence
    // the looser check for that case.
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x5a);
    struct Case {
        const char* name;
        std::string stream;
    };
    const std::array<Case, 5> kCases{{
        {"empty", ""},
        {"truncated", good.substr(0, good.size() - 1)},
        {"trailing bytes", good + "zz"},
        {"garbage", std::string(64, '\xff')},
        {"flipped byte", flipped},
    }};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto decoded = brotli_decode(c.stream, c.stream.size());
        // A flipped byte may still decode; it must then not pass for the original file.
        if (std::string_view(c.name) == "flipped byte") {
            EXPECT_NE(decoded, text);
        } else {
            // An empty, cut, padded or random stream gives no value at all rather than partial
            // output; bytes after a complete stream count as corruption.
            EXPECT_FALSE(decoded.has_value());
        }
    }

    // Reuses the good table's seed and displacements with the truncated stream, so the key is
    // still found but its decode fails: get answers nothing and resolve_asset fails instead of
    // serving a broken page.
    std::vector<EmbeddedRow> rows{{"/index.html", kCases[1].stream}};
    EmbeddedFiles broken{packed->seed, packed->displacements, rows};
    EXPECT_FALSE(broken.get("/index.html").has_value());
    EXPECT_FALSE(resolve_asset(broken, "/").ok());
}

TEST(EmbeddedFiles, RequestPathsResolveWithTheFallbacks) {
    PackedFiles packed(interface_like_set());
    struct Case {
        const char* request;
        const char* key;
        const char* mime;
    };
    // Worked fallbacks: an empty or / request gives /index.html, a trailing slash is dropped, %2D
    // decodes to a hyphen, a missing leading slash is added, /about finds /about.html and /docs/
    // finds /docs/index.html; a path matching no file, such as /settings, /Index.html or a wrong
    // content hash, is served the entry page as text/html.
    static constexpr std::array<Case, 14> kCases{{
        {"/", "/index.html", "text/html"},
        {"", "/index.html", "text/html"},
        {"/index.html", "/index.html", "text/html"},
        {"/settings", "/index.html", "text/html"},
        {"/assets/index-B0T_V5pl.js/", "/assets/index-B0T_V5pl.js", "text/javascript"},
        {"/assets/vex%2Dicon-DqpMG0Th.png", "/assets/vex-icon-DqpMG0Th.png", "image/png"},
        {"/Index.html", "/index.html", "text/html"},
        {"/assets/logo-XXXXXXXX.jpeg", "/index.html", "text/html"},
        {"/assets/logo-tXcjaOyu.jpeg", "/assets/logo-tXcjaOyu.jpeg", "image/jpeg"},
        {"/assets/index-DvUpZXI4.css", "/assets/index-DvUpZXI4.css", "text/css"},
        {"/about", "/about.html", "text/html"},
        {"/docs/", "/docs/index.html", "text/html"},
        {"/assets/blob.bin", "/assets/blob.bin", "application/octet-stream"},
        {"assets/index-B0T_V5pl.js", "/assets/index-B0T_V5pl.js", "text/javascript"},
    }};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.request);
        auto asset = resolve_asset(packed.files(), c.request);
        ASSERT_TRUE(asset.ok()) << asset.error();
        EXPECT_EQ(asset->key, c.key);
        EXPECT_EQ(asset->mime, c.mime);
        // The bytes must be those of the key the asset reports, so a fallback serves the whole
        // entry page and not the bytes of the requested path.
        EXPECT_EQ(asset->bytes, packed.files().get(c.key).value());
    }
}

TEST(EmbeddedFiles, WithoutAnEntryPageAnUnknownPathFails) {
    PackedFiles packed(std::vector<tools::SourceFile>{{"/assets/a.js", "a"}});
    EXPECT_TRUE(resolve_asset(packed.files(), "/assets/a.js").ok());
    auto missing = resolve_asset(packed.files(), "/settings");
    ASSERT_FALSE(missing.ok());
    // Without /index.html there is nothing to fall back to, so an unknown path fails, and the
    // message gives the path without its leading slash.
    EXPECT_EQ(missing.error(), "asset not found: settings");
}

TEST(EmbeddedFiles, MediaTypeComesFromTheContentFirst) {
    struct Case {
        const char* path;
        std::string content;
        const char* mime;
    };
    // A signature in the content wins over the name. Without one, .png gives
    // application/octet-stream, while .html, .css, .js, .svg and .json get their type from the
    // extension even when empty; extensions match case-sensitively, so .JS is unknown.
    const std::array<Case, 11> kCases{{
        {"/a.jpg", kJpeg, "image/jpeg"},
        {"/a.png", kPng, "image/png"},
        {"/a.txt", kPng, "image/png"}, // the signature wins over the name
        {"/a.png", "not a picture", "application/octet-stream"},
        {"/a.html", "<p>", "text/html"},
        {"/a.css", "", "text/css"},
        {"/a.js", "x", "text/javascript"},
        {"/a.svg", "<svg/>", "image/svg+xml"},
        {"/a.json", "{}", "application/json"},
        {"/noextension", "x", "application/octet-stream"},
        {"/a.JS", "x", "application/octet-stream"},
    }};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(media_type(c.path, c.content), c.mime);
    }
}

// Every prefix of every signature, and of a whole WebP header, is sniffed without reading past
// the end of the content; a served file that short still gets its extension's type.
TEST(EmbeddedFiles, ShortContentIsSniffedWithoutReadingPastItsEnd) {
    using namespace std::string_literals;
    struct Case {
        std::string whole;
        const char* mime;
    };
    const std::array<Case, 5> kCases{{
        {"\xFF\xD8\xFF"s, "image/jpeg"},
        {"\x89PNG\r\n\x1A\n"s, "image/png"},
        {"GIF8"s, "image/gif"},
        {"\0\0\1\0"s, "image/x-icon"},
        {"RIFF\x24\0\0\0WEBP"s, "image/webp"},
    }};
    for (const auto& c : kCases) {
        // Each signature is cut to every length from 0 to its full size; under the neutral .bin
        // name only the full length is recognized and every shorter prefix is
        // application/octet-stream.
        for (std::size_t n = 0; n <= c.whole.size(); ++n) {
            const std::string content = c.whole.substr(0, n);
            SCOPED_TRACE(c.mime + (" prefix of " + std::to_string(n)));
            const std::string_view expected = n == c.whole.size() ? c.mime : "application/octet-stream";
            EXPECT_EQ(media_type("/a.bin", content), expected);
        }
    }
    // The four bytes at offset 8 must spell the WebP tag, and .webp is not trusted on its name
    // alone, so this content is application/octet-stream.
    EXPECT_EQ(media_type("/a.webp", "RIFF1234WEBX"), "application/octet-stream");

    // /index.html holds only the start of a WebP header yet is still served as text/html, while
    // /cut.webp is six bytes, too short for its header, and gets application/octet-stream.
    PackedFiles packed(std::vector<tools::SourceFile>{{"/index.html", "RIFF"}, {"/cut.webp", "RIFF\0\0"s}});
    auto page = resolve_asset(packed.files(), "/");
    ASSERT_TRUE(page.ok()) << page.error();
    EXPECT_EQ(page->mime, "text/html");
    auto cut = resolve_asset(packed.files(), "/cut.webp");
    ASSERT_TRUE(cut.ok()) << cut.error();
    EXPECT_EQ(cut->mime, "application/octet-stream");
}

TEST(WebPacker, RefusesSetsItCannotTable) {
    // pack refuses an empty set, and a key given twice, naming the duplicated key.
    EXPECT_EQ(tools::pack({}).error(), "no files to pack");
    EXPECT_EQ(tools::pack({{"/a", "1"}, {"/a", "2"}}).error(), "key packed twice: /a");
}

TEST(WebPacker, ReadsAFolderWithSlashKeys) {
    testing::TempDir dir;
    testing::write_file(dir / "index.html", "<p>");
    testing::write_file(dir / "assets" / "deep" / "x.js", "x");
    auto files = tools::read_tree(dir.path());
    ASSERT_TRUE(files.ok());
    ASSERT_EQ(files->size(), 2u);
    // Keys are paths relative to the folder with a leading slash and a forward slash between
    // parts, and the list comes back in key order, so /assets/deep/x.js precedes /index.html.
    EXPECT_EQ((*files)[0].key, "/assets/deep/x.js");
    EXPECT_EQ((*files)[1].key, "/index.html");
    // A folder that does not exist is an error, not an empty list.
    EXPECT_FALSE(tools::read_tree(dir / "missing").ok());
}

} // namespace
} // namespace tolvex::shell
