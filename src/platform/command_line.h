#pragma once
// The command line a Windows program is started with, built from its argument vector under the
// standard Windows quoting rules. Pure functions, compiled on every system so that they are
// tested everywhere.

#include <string>
#include <string_view>
#include <vector>

namespace tolvex::platform {

// One argument as the Windows command-line parser reads it back: quoted when it holds a blank or
// a tab or is empty; a quote inside gets a backslash, and backslashes before a quote (or before
// the closing quote) are doubled.
std::string windows_quote(std::string_view arg);
// The arguments quoted and joined with single blanks.
std::string windows_command_line(const std::vector<std::string>& argv);

} // namespace tolvex::platform
