#include "app/first_launch.h"

#include "base/atomic_file.h"

#include <system_error>

namespace tolvex {

void first_launch_autostart(const std::filesystem::path& app_data, Autostart& autostart) {
    if (app_data.empty())
        return;
    const auto marker = app_data / "autostart_init";
    std::error_code ec;
    if (std::filesystem::exists(marker, ec) && !ec)
        return;
    std::filesystem::create_directories(app_data, ec);
    autostart.delete_run_value();
    (void)autostart.create_autostart_task(); // tried once per profile, success or not
    // Through a rename, so that a crash cannot leave a marker that is not one.
    (void)write_file_atomically(marker, "1");
}

} // namespace tolvex
