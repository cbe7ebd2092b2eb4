#pragma once
// The support archive: "Vimlar" on the desktop holding "Вимлар_" + the UTC stamp + ".zip" with
// "system_info.txt" and the four logs, host names redacted. Each entry is deflated at level 6
// with the fixed time 1980-01-01 00:00:00 and the Unix mode 100644, so archives of the same logs
// are identical. Each log is read once, a piece at a time whatever its length, and its entry
// holds exactly the bytes that were checked, redacted and deflated on the way (only the deflated
// text is held in memory); a log that is not a plain file of one name (a link), cannot be read to
// its end or is not UTF-8 is left out. The
// archive takes its name only once it is complete: a failure leaves no file behind. Runs on the
// dispatching thread; the archive is complete when the path comes back.

#include "app/log_files.h"
#include "base/result.h"
#include "base/utc_time.h"
#include "core/app_handle.h"

#include <string>
#include <system_error>
#include <zip.h>

namespace tolvex {

// "Tolvex Desktop 0.1.40\nDate: 2026-03-05 07:08:09 UTC\n".
std::string system_info_text(const UtcDateTime& at);

// Display text of an archive-writer error: "i/o error: ...", "invalid Zip archive: ..." or
// "unsupported Zip archive: ...".
std::string zip_error_text(zip_error_t* error);
// The same for a failure writing the archive's bytes out.
std::string zip_error_text(const std::error_code& io_failure);

// Writes the archive and answers its full path, or the error text of the step that failed.
Result<std::string> collect_logs(const AppHandle& app);

} // namespace tolvex
