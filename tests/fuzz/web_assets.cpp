// The embedded web files: a request path resolved in a table shaped like the interface's, the
// media type sniffed from any content, and a stream that may not be Brotli at all.
#include "fuzz.h"
#include "shell/embedded_files.h"
#include "web_packer.h"

#include <algorithm>

using namespace tolvex;

namespace {

// The packed table held in memory and viewed as the program views its compiled-in one.
class Table {
public:
    Table() {
        auto packed = tools::pack({
            {"/index.html", "<!doctype html><div id=\"root\"></div>"},
            {"/assets/index-B0T_V5pl.js", "console.log('main');"},
            {"/assets/index-DvUpZXI4.css", "body{margin:0}"},
            {"/assets/vex-icon-DqpMG0Th.png", std::string("\x89PNG\r\n\x1A\n", 8) + "picture"},
            {"/docs/index.html", "<p>docs</p>"},
        });
        fuzz::require(packed.ok(), "the table packs");
        table_ = std::move(*packed);
        for (const auto& row : table_.rows)
            rows_.push_back({row.key, row.stream});
        view_.seed = table_.seed;
        view_.displacements = table_.displacements;
        view_.rows = rows_;
    }
    const shell::EmbeddedFiles& files() const { return view_; }

private:
    tools::PackedTable table_;
    std::vector<shell::EmbeddedRow> rows_;
    shell::EmbeddedFiles view_;
};

} // namespace

// Input: the request path, NUL, the content.
// NOLINTNEXTLINE(readability-identifier-naming): the entry libFuzzer calls.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Table table;
    const auto parts = fuzz::parts_of(fuzz::text_of(data, size), 2);
    const auto path = parts[0];
    const auto content = parts[1];

    fuzz::require(!shell::media_type(path, content).empty(), "every file has a media type");
    if (const auto asset = shell::resolve_asset(table.files(), path); asset.ok()) {
        const auto keys = table.files().keys();
        fuzz::require(std::find(keys.begin(), keys.end(), asset->key) != keys.end(),
                      "a resolved asset is a file of the table");
        fuzz::require(table.files().get(asset->key) == asset->bytes, "its bytes are the file's");
    }
    (void)shell::brotli_decode(content, content.size());
    return 0;
}
