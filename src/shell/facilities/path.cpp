// The path facility: the operating system's path rules (std::filesystem's, for the system the
// program was built for) over texts the page passes, and the folders the program itself uses.
// Nothing here touches a file.
#include "shell/facilities/handlers.h"

#include <array>
#include <filesystem>
#include <system_error>

namespace tolvex::shell::facility {
namespace {

namespace fs = std::filesystem;

// A trailing separator names the same entry: "/a/b/" is "/a/b".
fs::path without_trailing_separator(const std::string& text) {
    fs::path p(text);
    while (!p.empty() && !p.has_filename() && p != p.root_path())
        p = p.parent_path();
    return p;
}

std::string normal_text(const fs::path& p) {
    if (p.empty())
        return ".";
    const fs::path normal = p.lexically_normal();
    const std::string text = without_trailing_separator(normal.string()).string();
    return text.empty() ? "." : text;
}

Result<fs::path> joined(Call& call) {
    auto parts = call.texts("paths");
    if (!parts.ok())
        return Err(parts.error());
    fs::path out;
    for (const auto& part : *parts)
        out /= fs::path(part);
    return out;
}

// The program's folders by the page's numbers for them; other folders the program never uses.
struct BaseDirectory {
    int number;
    std::string_view name;
    fs::path platform::Paths::*folder;
};
constexpr std::array<BaseDirectory, 23> kBaseDirectories{{
    {1, "Audio", nullptr},
    {2, "Cache", nullptr},
    {3, "Config", nullptr},
    {4, "Data", nullptr},
    {5, "LocalData", &platform::Paths::local_app_data},
    {6, "Document", nullptr},
    {7, "Download", nullptr},
    {8, "Picture", nullptr},
    {9, "Public", nullptr},
    {10, "Video", nullptr},
    {11, "Resource", &platform::Paths::resources},
    {12, "Temp", &platform::Paths::temp},
    {13, "AppConfig", &platform::Paths::app_data},
    {14, "AppData", &platform::Paths::app_data},
    {15, "AppLocalData", nullptr},
    {16, "AppCache", nullptr},
    {17, "AppLog", nullptr},
    {18, "Desktop", &platform::Paths::desktop},
    {19, "Executable", nullptr},
    {20, "Font", nullptr},
    {21, "Home", nullptr},
    {22, "Runtime", nullptr},
    {23, "Template", nullptr},
}};

} // namespace

Answer path_basename(Call& call) {
    TOLVEX_READ(text, call.text("path"));
    TOLVEX_READ(ext, call.optional_text("ext"));
    std::string name = without_trailing_separator(*text).filename().string();
    if (name.empty())
        return refuse("the path has no file name");
    if (*ext && !(*ext)->empty() && name.size() > (*ext)->size() && name.ends_with(**ext))
        name.resize(name.size() - (*ext)->size());
    return answer(name);
}

Answer path_dirname(Call& call) {
    TOLVEX_READ(text, call.text("path"));
    const fs::path p = without_trailing_separator(*text);
    if (p == p.root_path() || p.parent_path().empty())
        return refuse("the path has no parent folder");
    return answer(p.parent_path().string());
}

Answer path_extname(Call& call) {
    TOLVEX_READ(text, call.text("path"));
    const std::string extension = without_trailing_separator(*text).extension().string();
    if (extension.size() < 2)
        return refuse("the path has no extension");
    return answer(extension.substr(1));
}

Answer path_is_absolute(Call& call) {
    TOLVEX_READ(text, call.text("path"));
    return answer(fs::path(*text).is_absolute());
}

Answer path_join(Call& call) {
    TOLVEX_READ(path, joined(call));
    return answer(normal_text(*path));
}

Answer path_normalize(Call& call) {
    TOLVEX_READ(text, call.text("path"));
    return answer(normal_text(fs::path(*text)));
}

Answer path_resolve(Call& call) {
    TOLVEX_READ(path, joined(call));
    std::error_code error;
    const fs::path here = fs::current_path(error);
    if (error)
        return refuse("the current folder is unknown: " + error.message());
    return answer(normal_text(here / *path));
}

Answer path_resolve_directory(Call& call) {
    TOLVEX_READ(number, call.integer("directory"));
    TOLVEX_READ(below, call.optional_text("path"));
    const auto* base = std::find_if(kBaseDirectories.begin(), kBaseDirectories.end(),
                                    [&](const BaseDirectory& b) { return b.number == *number; });
    if (base == kBaseDirectories.end())
        return refuse(call.invalid("directory", "unknown base directory " + std::to_string(*number)).text);
    if (!base->folder)
        return refuse("the " + std::string(base->name) + " folder is not one of the program's folders");
    const fs::path& folder = call.shell.app().paths().*(base->folder);
    if (folder.empty())
        return refuse("the " + std::string(base->name) + " folder is not known");
    return answer(normal_text(*below ? folder / fs::path(**below) : folder));
}

} // namespace tolvex::shell::facility
