#pragma once
// The display text of a Win32 error code: the system's message, then "(os error N)". Windows
// only; the platform's callers use it for the codes GetLastError gives.

#include <string>
#include <windows.h>

namespace tolvex::platform {

std::string win32_error_text(DWORD code);

} // namespace tolvex::platform
