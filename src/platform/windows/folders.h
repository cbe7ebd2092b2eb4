#pragma once
// The machine-wide temporary folder, "Temp" in the Windows folder ("C:\Windows\Temp" when the
// system cannot say): where the engine files, the debug log and the update's installer live,
// for every account of the machine. Windows only.

#include <filesystem>

namespace tolvex::platform {

std::filesystem::path windows_temp_folder();

} // namespace tolvex::platform
