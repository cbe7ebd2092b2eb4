#pragma once
// The JSON-lines protocol of tolvex-headless, the test driver that runs the real start-up and
// backend with a toolkit that draws nothing. One JSON object per line in each direction; lines
// are UTF-8, end with a line feed and carry no other line breaks.
//
// Command line:
//   tolvex-headless [--clock UNIX_SECONDS] [--quick-waits]
//   --clock fixes the wall clock the backend reads (time stamps, archive names); tests only.
//   --quick-waits runs every fixed wait of the engine control (the checks after an engine
//   start, the reconnect pauses) at a tenth of its length; tests only.
//   Folders come from the environment as for the program (XDG_CONFIG_HOME, XDG_DATA_HOME,
//   XDG_CACHE_HOME, XDG_RUNTIME_DIR, XDG_DESKTOP_DIR, HOME, TMPDIR). The engine is looked up
//   next to the driver, where the dev and test builds place the stand-in engine under the name
//   "sing-box". The application log's console output goes to standard error, so that standard
//   output carries only the protocol.
//
// Output (standard output):
//   {"ready":true,"paths":{"app_data":..,"temp":..,"logs":..,"machine_temp":..,
//    "local_app_data":..,"desktop":..,"exe_dir":..}}
//       once, when start-up and the setup hook are done; no input is read before it.
//   {"id":N,"ok":true,"value":JSON} or {"id":N,"ok":false,"error":"TEXT"}
//       the reply to input line N, in whatever order replies complete; the message the page
//       would get, as the shell wrote it (a value keeps its writer's key order).
//   {"event":"NAME","payload":JSON}
//       every event the backend sends to the windows.
//   {"tray":{"connected":BOOL,"tooltip":"TEXT"}}
//       every write of the tray's connection state (one line per update of the backend, one per
//       tooltip write of the page), with the state after it.
//   {"exit":CODE}
//       the last line: the exit handling is done and the driver ends with this code. A setup
//       that fails ends the driver with 101 before the ready line, without the exit handling
//       and without this line.
//
// Input (standard input):
//   {"id":N,"cmd":"NAME","args":{...}}
//       an application command, handed to the command dispatcher exactly as a call of the page.
//   {"id":N,"facility":"plugin:FACILITY|COMMAND","args":{...}}
//       a shell facility command, checked against the permissions of window main like a call of
//       the page, and answered by the headless toolkit's facility as the shell answers it. The
//       updater's are the program's, over the driver's own file: on Windows an installed update
//       starts the installer and ends the driver at once with code 0, without the exit handling
//       and without an exit line.
//   {"power":"about_to_sleep"} or {"power":"resumed"}
//       the operating system's power notification for window main, as its wake-from-sleep hook
//       hears it; nothing is printed for it.
//   N is a positive integer; "args" may be left out (an empty object). A line that is not such a
//   call is answered {"id":N|null,"ok":false,"error":"TEXT"}, with its id whenever it could be
//   read. Arguments the page's bridge would refuse (nesting deeper than an API answer may) are
//   refused alike; ill-formed UTF-8 and lone surrogate escapes become U+FFFD, as for the page.
//   End of input is the final exit event: the exit handling runs (restore record, engine stop)
//   and the driver exits with the exit code (0; or the code of plugin:process|exit).

#include "base/result.h"
#include "platform/paths.h"
#include "platform/power.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex::headless {

// The bridge call text {"id","cmd","args"} for one input line, spliced from the line's own
// texts without reading the arguments, or the reply line to print when the line is not a call.
Result<std::string> bridge_call(std::string_view line);

// The power event of a power notification line; the refusal line to print when its value is
// neither event; nothing when the line is not a power notification (it has no "power" member).
std::optional<Result<platform::PowerEvent>> power_line(std::string_view line);

std::string ready_line(const platform::Paths& paths);
std::string tray_line(bool connected, const std::string& tooltip);

// The message a delivery script hands to the page, as the shell wrote it; nothing when the
// script is not a delivery.
std::optional<std::string> delivered_message(std::string_view script);

struct DriverOptions {
    std::optional<std::chrono::system_clock::time_point> clock; // from --clock
    bool quick_waits = false;
};

// The command line, or the error text for an argument it does not know.
Result<DriverOptions> parse_arguments(int argc, const char* const* argv);

} // namespace tolvex::headless
