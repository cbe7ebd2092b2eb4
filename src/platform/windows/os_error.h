#pragma once
// Windows error codes (GetLastError's) as error codes of their own category, whose message is the
// system's (FormatMessageW), and their display text "<message> (os error N)"; and the display text
// of a COM result, "<message> (HRESULT 0x8XXXXXXX)". Windows only.

#include <string>
#include <system_error>
#include <windows.h>

namespace tolvex::platform {

std::error_code windows_error(DWORD code);

std::string win32_error_text(DWORD code);

std::string hresult_text(HRESULT result);

} // namespace tolvex::platform
