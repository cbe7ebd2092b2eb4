#pragma once
// The installed applications offered for exclusion from the tunnel, built afresh at each call:
// every program file under the system's program folders (Windows), and every application the
// desktop's entries show in its menus (Linux). Runs on the dispatching thread; never fails (an
// unreadable folder or entry adds nothing).

#include "platform/fs.h"

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex {

struct AppEntry {
    std::string name;         // display name: the file name without its suffix, plus the folder when repeated
    std::string process_name; // the file name exactly as found
    bool operator==(const AppEntry&) const = default;
};

// {"name": ..., "process_name": ...}.
nlohmann::json to_json(const AppEntry& entry);

struct FoundExe {
    std::string rel_dir; // folder names below the root joined by the separator; empty in the root
    std::string file_name;
    bool operator==(const FoundExe&) const = default;
};

// "1.0", "12.3.4", "5.", "5.x": digits up to the first dot, and a dot.
bool is_version_folder(std::string_view name);

// Appends the program files of a folder, then walks its subfolders depth-first. Links are never
// entered or listed; the top-level skip list applies only directly inside a root.
void collect_exe_files(const std::filesystem::path& folder, const std::string& rel_dir,
                       std::string_view own_name, bool top_level, const platform::ProgramFiles& rule,
                       std::vector<FoundExe>& found);

// Display names in walk order; a file name found more than once (in any letter case) names its folder.
std::vector<AppEntry> app_display_names(const std::vector<FoundExe>& found,
                                        const std::map<std::string, std::size_t>& name_counts,
                                        const platform::ProgramFiles& rule);

// Orders by the lower-cased names, byte by byte.
bool name_lowercase_less(const AppEntry& a, const AppEntry& b);

// Drops each entry equal to the one kept just before it.
void dedup_apps(std::vector<AppEntry>& apps);

// Sorted by name_lowercase_less (stably), then dedup_apps.
std::vector<AppEntry> sorted_apps(std::vector<AppEntry> apps);

// The whole list for a rule; `own_name` (lower-cased) is left out everywhere.
std::vector<AppEntry> list_apps(const platform::ProgramFiles& rule, std::string_view own_name);

// The application a desktop entry file describes: the entry's Name, and as the process name the
// file name of the program its Exec line runs (quoting resolved, field codes removed, a leading
// "env" with its variables passed over). Nothing for an entry the menus do not show: not of the
// Application type, NoDisplay or Hidden, or without a Name or a program.
std::optional<AppEntry> parse_desktop_entry(std::string_view text);

// The system's program folders and desktop entries, leaving out this program's own executable.
std::vector<AppEntry> list_apps();

} // namespace tolvex
