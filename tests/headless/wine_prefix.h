#pragma once
// What a test on Linux needs of the Wine prefix its Windows programs run in: the variables the
// Windows build's tier names, the prefix's paths as this machine's, the processes Wine runs, and
// the programs' own version resources. Linux only (it reads /proc).

#include "fixtures/eventually.h"
#include "fixtures/temp_dir.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <strings.h>
#include <sys/types.h>

namespace tolvex::testing {

inline std::string required_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value)
        throw std::runtime_error(std::string(name) + " is not set: the Windows build's tests set it");
    return value;
}

class WinePrefix {
public:
    WinePrefix() : wine_(required_env("TOLVEX_WINE")), prefix_(required_env("TOLVEX_WINE_PREFIX")) {}

    const std::string& wine() const { return wine_; }

    // The environment of a program of the prefix: Wine's, with this machine's PATH, home and
    // display, and the extra variables.
    std::map<std::string, std::string> environment(std::map<std::string, std::string> extra = {}) const {
        extra.insert(
            {{"WINEPREFIX", prefix_}, {"WINEDEBUG", "-all"}, {"WINEDLLOVERRIDES", "mscoree,mshtml="}});
        for (const char* keep : {"PATH", "HOME", "DISPLAY", "XAUTHORITY"})
            if (const char* value = std::getenv(keep))
                extra.insert({keep, value});
        return extra;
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

    // A file of this machine by the Windows path Wine gives it.
    static std::string windows_path(const std::filesystem::path& file) {
        std::string path = "Z:" + file.string();
        std::replace(path.begin(), path.end(), '/', '\\');
        return path;
    }

    // The processes (neither ended nor zombies) whose command line holds the text, with their
    // command lines: Wine shows a Windows program's command line as the process's own.
    static std::map<pid_t, std::string> processes_with(const std::string& text) {
        std::map<pid_t, std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::string command = read_file(entry.path() / "cmdline");
            std::replace(command.begin(), command.end(), '\0', ' ');
            const std::string stat = read_file(entry.path() / "stat");
            const auto close = stat.rfind(')');
            const bool zombie =
                close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
            if (!zombie && command.find(text) != std::string::npos)
                found[std::stoi(name)] = command;
        }
        return found;
    }

    // The installed program's processes, by the path the installer starts it from.
    static std::map<pid_t, std::string> installed_program_processes() {
        return processes_with("\\Tolvex\\tolvex.exe");
    }

    // Ends the installed program, which an update's installer starts when it is done.
    static void end_installed_program() {
        for (const auto& [pid, command] : installed_program_processes())
            ::kill(pid, SIGKILL);
        eventually([] { return installed_program_processes().empty(); });
    }

    // Waits for an update's installer to run and end and then for `ended` to hold, up to a deadline
    // only a fault reaches; the installer's command line, empty when none ran.
    static std::string installer_run_until(const std::function<bool()>& ended) {
        std::string installer;
        eventually(
            [&] {
                const auto running = processes_with("msiexec");
                if (installer.empty() && !running.empty())
                    installer = running.begin()->second;
                return !installer.empty() && running.empty() && ended();
            },
            std::chrono::seconds(180));
        return installer;
    }

    // Whether the last line of a Windows program's error output is Wine's own report (its lines
    // begin "wine: " or "wine client error"), not the program's.
    static bool ends_with_wine_fault(std::string_view errors) {
        while (!errors.empty() && (errors.back() == '\n' || errors.back() == '\r'))
            errors.remove_suffix(1);
        const auto line_start = errors.rfind('\n');
        const std::string_view last =
            errors.substr(line_start == std::string_view::npos ? 0 : line_start + 1);
        return last.starts_with("wine: ") || last.starts_with("wine client error");
    }

    // Runs a Windows program of the prefix to its end; its exit code.
    int run(const std::string& command) const {
        return std::system(("WINEPREFIX='" + prefix_ +
                            "' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' '" + wine_ + "' " + command +
                            " >/dev/null 2>&1")
                               .c_str());
    }

private:
    std::string wine_;
    std::string prefix_;
};

// A program's version as its file tells it: the fixed part of its version resource, which begins
// with the resource's own signature.
inline std::string file_version(const std::filesystem::path& file) {
    const std::string bytes = read_file(file);
    const auto at = bytes.find(std::string("\xBD\x04\xEF\xFE", 4));
    if (at == std::string::npos || at + 16 > bytes.size())
        return {};
    const auto word = [&](std::size_t offset) {
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = value << 8 | std::uint8_t(bytes[at + offset + i]);
        return value;
    };
    const std::uint32_t high = word(8), low = word(12);
    return std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) + "." + std::to_string(low >> 16);
}

} // namespace tolvex::testing
