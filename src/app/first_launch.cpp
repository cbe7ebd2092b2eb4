#include "app/first_launch.h"

#include "platform/fs.h"

#include <system_error>

namespace tolvex {

void first_launch_autostart(const std::filesystem::path& app_data, Autostart& autostart) {
    if (app_data.empty())
        return;
    const auto marker = app_data / "autostart_init";
    std::error_code ec;
    if (std::filesystem::exists(marker, ec) && !ec)
        return;
    (void)platform::create_folders(app_data);
    autostart.delete_run_value();
    (void)autostart.create_autostart_task(); // tried once per profile, success or not
    // Through a rename, so that a crash cannot leave a marker that is not one.
    (void)platform::write_file_atomically(marker, "1");
}

} // namespace tolvex
