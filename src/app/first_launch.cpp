#include "app/first_launch.h"

#include "platform/fs.h"

#include <system_error>

namespace tolvex {
namespace {

// A plain file of the program's own, or a folder in its place. A link planted at the name, or a
// second name of another file, is none, so that nobody can make the first launch never run by
// pointing the name at a file that exists; any failure to look counts as no marker.
bool marker_present(const std::filesystem::path& marker) {
    if (platform::OwnFileReader::open(marker))
        return true;
    std::error_code ec;
    return std::filesystem::is_directory(std::filesystem::symlink_status(marker, ec));
}

} // namespace

void first_launch_autostart(const std::filesystem::path& app_data, Autostart& autostart) {
    if (app_data.empty())
        return;
    const auto marker = app_data / "autostart_init";
    if (marker_present(marker))
        return;
    (void)platform::create_folders(app_data);
    autostart.delete_run_value();
    (void)autostart.create_autostart_task(); // tried once per profile, success or not
    // Through a rename, which replaces a link in the marker's place and writes through none, and
    // so that a crash cannot leave a marker that is not one.
    (void)platform::write_file_atomically(marker, "1");
}

} // namespace tolvex
