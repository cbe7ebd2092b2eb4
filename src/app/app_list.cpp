#include "app/app_list.h"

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

bool is_program_file(const platform::FolderEntry& entry, const std::string& lower_name,
                     const platform::ProgramFiles& rule) {
    if (rule.by_execute_bit && !entry.executable)
        return false;
    return lower_name.size() >= rule.suffix.size() && lower_name.ends_with(rule.suffix);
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
        if (is_program_file(entry, lower, rule) && lower != own_name)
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
    std::vector<AppEntry> apps = app_display_names(found, name_counts, rule);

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

std::vector<AppEntry> list_apps() {
    std::string own_name;
    if (const auto exe = platform::current_exe(); exe.ok())
        own_name = text::unicode_lowercase(platform::path_text(exe->filename()));
    return list_apps(platform::program_files(), own_name);
}

} // namespace tolvex
