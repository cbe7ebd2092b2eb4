#include "app/app_list.h"

#include "base/path_text.h"
#include "base/text.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <system_error>

namespace tolvex {
namespace {

// Folders directly inside a root that hold the system's own programs, never entered.
constexpr std::array<std::string_view, 16> kTopLevelSkip = {
    "windows nt",
    "windows kits",
    "common files",
    "windows mail",
    "microsoft sdks",
    "windows defender",
    "windowspowershell",
    "internet explorer",
    "application verifier",
    "reference assemblies",
    "windows media player",
    "modifiablewindowsapps",
    "microsoft visual studio",
    "windows multimedia platform",
    "microsoft update health tools",
    "windows defender advanced threat protection",
};

bool is_program_file(const std::string& lower_name, const platform::ProgramFiles& rule) {
    return lower_name.size() >= rule.suffix.size() && lower_name.ends_with(rule.suffix);
}

constexpr std::string_view kEntryGroup = "[Desktop Entry]";
constexpr std::string_view kEntrySuffix = ".desktop";

// A string value with its escapes resolved: \s, \n, \t, \r and \\.
std::string entry_value(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (const char c = value[++i]) {
        case 's':
            out += ' ';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            // Not an escape of a value: kept for the Exec quoting ("\"" in a quoted word).
            out += '\\';
            out += c;
        }
    }
    return out;
}

// The words of an Exec line: blanks between them, double quotes around a word with a backslash
// before a quoted '"', '`', '$' or '\\', each field code ("%f", "%U", ...) removed and "%%" read
// as "%".
std::vector<std::string> exec_words(std::string_view exec) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '"')
                quoted = false;
            else if (c == '\\' && i + 1 < exec.size())
                word += exec[++i];
            else
                word += c;
        } else if (c == ' ' || c == '\t') {
            if (!word.empty())
                words.push_back(std::move(word));
            word.clear();
        } else if (c == '"') {
            quoted = true;
        } else if (c == '%' && i + 1 < exec.size()) {
            if (exec[++i] == '%')
                word += '%';
        } else {
            word += c;
        }
    }
    if (!word.empty())
        words.push_back(std::move(word));
    return words;
}

// The file name of the program an Exec line runs; "env" and its variable settings are passed over.
std::string exec_program(std::string_view exec) {
    const auto words = exec_words(exec);
    auto word = words.begin();
    if (word != words.end() && *word == "env")
        for (++word; word != words.end() && word->find('=') != std::string::npos;)
            ++word;
    if (word == words.end())
        return {};
    return word->substr(word->rfind('/') + 1);
}

// The desktop entries below a folder, by their ids, each id once: the first one met is kept.
void collect_desktop_entries(const std::filesystem::path& folder, const std::string& id_prefix,
                             std::map<std::string, std::filesystem::path>& found) {
    const auto entries = platform::list_folder(folder);
    if (!entries)
        return;
    for (const auto& entry : *entries) {
        if (entry.kind == platform::FolderEntry::Kind::Folder)
            collect_desktop_entries(entry.path, id_prefix + entry.name + "-", found);
        // A linked entry is read like any other (a link to a folder cannot be read as one).
        else if (entry.name.ends_with(kEntrySuffix))
            found.emplace(id_prefix + entry.name, entry.path);
    }
}

} // namespace

nlohmann::json to_json(const AppEntry& entry) {
    return nlohmann::json{{"name", entry.name}, {"process_name", entry.process_name}};
}

bool is_version_folder(std::string_view name) {
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos || dot == 0)
        return false;
    return std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(dot),
                       [](char c) { return c >= '0' && c <= '9'; });
}

void collect_exe_files(const std::filesystem::path& folder, const std::string& rel_dir,
                       std::string_view own_name, bool top_level, const platform::ProgramFiles& rule,
                       std::vector<FoundExe>& found) {
    const auto entries = platform::list_folder(folder);
    if (!entries)
        return;
    std::vector<const platform::FolderEntry*> subfolders;
    for (const auto& entry : *entries) {
        if (entry.kind == platform::FolderEntry::Kind::Link)
            continue;
        const std::string lower = text::unicode_lowercase(entry.name);
        if (entry.kind == platform::FolderEntry::Kind::Folder) {
            if (top_level &&
                std::find(kTopLevelSkip.begin(), kTopLevelSkip.end(), lower) != kTopLevelSkip.end())
                continue;
            if (is_version_folder(entry.name))
                continue;
            subfolders.push_back(&entry);
            continue;
        }
        if (is_program_file(lower, rule) && lower != own_name)
            found.push_back({rel_dir, entry.name});
    }
    for (const auto* sub : subfolders) {
        const std::string sub_rel = rel_dir.empty() ? sub->name : rel_dir + rule.separator + sub->name;
        collect_exe_files(sub->path, sub_rel, own_name, false, rule, found);
    }
}

std::vector<AppEntry> app_display_names(const std::vector<FoundExe>& found,
                                        const std::map<std::string, std::size_t>& name_counts,
                                        const platform::ProgramFiles& rule) {
    std::vector<AppEntry> apps;
    apps.reserve(found.size());
    for (const auto& exe : found) {
        const std::size_t keep =
            exe.file_name.size() >= rule.suffix.size() ? exe.file_name.size() - rule.suffix.size() : 0;
        std::string stem = exe.file_name.substr(0, keep);
        const auto count = name_counts.find(text::unicode_lowercase(exe.file_name));
        if (count != name_counts.end() && count->second >= 2)
            stem += " (" + exe.rel_dir + ")";
        apps.push_back({std::move(stem), exe.file_name});
    }
    return apps;
}

bool name_lowercase_less(const AppEntry& a, const AppEntry& b) {
    return text::unicode_lowercase(a.name) < text::unicode_lowercase(b.name);
}

void dedup_apps(std::vector<AppEntry>& apps) {
    apps.erase(std::unique(apps.begin(), apps.end()), apps.end());
}

std::vector<AppEntry> sorted_apps(std::vector<AppEntry> apps) {
    // The order of name_lowercase_less, with each key lowered once.
    std::vector<std::string> keys;
    keys.reserve(apps.size());
    for (const auto& app : apps)
        keys.push_back(text::unicode_lowercase(app.name));
    std::vector<std::size_t> order(apps.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<AppEntry> sorted;
    sorted.reserve(apps.size());
    for (std::size_t i : order)
        sorted.push_back(std::move(apps[i]));

    dedup_apps(sorted);
    return sorted;
}

std::vector<AppEntry> list_apps(const platform::ProgramFiles& rule, std::string_view own_name) {
    std::vector<FoundExe> found;
    for (const auto& root : rule.roots) {
        std::error_code ec;
        if (!std::filesystem::exists(root, ec) || ec)
            continue;
        collect_exe_files(root, "", own_name, true, rule, found);
    }
    std::map<std::string, std::size_t> name_counts;
    for (const auto& exe : found)
        ++name_counts[text::unicode_lowercase(exe.file_name)];
    return sorted_apps(app_display_names(found, name_counts, rule));
}

std::optional<AppEntry> parse_desktop_entry(std::string_view text) {
    std::map<std::string, std::string, std::less<>> keys;
    bool in_entry = false;
    for (std::string_view line : text::split_lines(text)) {
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            in_entry = line == kEntryGroup;
            continue;
        }
        const auto equals = line.find('=');
        if (!in_entry || equals == std::string_view::npos)
            continue;
        // Only the unlocalised keys; a repeated key keeps its first value.
        keys.emplace(text::trim_white_space(line.substr(0, equals)),
                     entry_value(text::trim_white_space(line.substr(equals + 1))));
    }
    const auto value = [&keys](std::string_view key) {
        const auto found = keys.find(key);
        return found == keys.end() ? std::string() : found->second;
    };
    if (value("Type") != "Application" || value("NoDisplay") == "true" || value("Hidden") == "true")
        return std::nullopt;
    AppEntry app{value("Name"), exec_program(value("Exec"))};
    if (app.name.empty() || app.process_name.empty())
        return std::nullopt;
    return app;
}

namespace {

// The applications of the desktop entries in these folders and their subfolders. An entry is
// known by its path below its folder ("kde/konsole.desktop" is "kde-konsole.desktop"); the first
// folder that has an entry decides it, a hidden one included. `own_name` (lower-cased) is left out.
std::vector<AppEntry> desktop_apps(const std::vector<std::filesystem::path>& folders,
                                   std::string_view own_name) {
    std::map<std::string, std::filesystem::path> entries;
    for (const auto& folder : folders)
        collect_desktop_entries(folder, "", entries);
    std::vector<AppEntry> apps;
    for (const auto& [id, file] : entries) {
        const auto text = platform::read_file_shared(file);
        auto app = text ? parse_desktop_entry(*text) : std::nullopt;
        if (app && text::unicode_lowercase(app->process_name) != own_name)
            apps.push_back(std::move(*app));
    }
    return apps;
}

} // namespace

std::vector<AppEntry> list_apps() {
    std::string own_name;
    if (const auto exe = platform::current_exe(); exe.ok())
        own_name = text::unicode_lowercase(path_text(exe->filename()));
    std::vector<AppEntry> apps = list_apps(platform::program_files(), own_name);
    for (auto& app : desktop_apps(platform::desktop_entry_folders(), own_name))
        apps.push_back(std::move(app));
    return sorted_apps(std::move(apps));
}

} // namespace tolvex
