#pragma once
// Who a file's access list lets in, read back from the file. Wine keeps no list of its own: it
// shows one made from the Unix mode (which a list given at creation or later sets), naming the
// system account, the owner and, where the mode lets others read, everyone.

#include "base/path_text.h"

#include <filesystem>
#include <string>
#include <vector>
#include <windows.h>
// These build on the declarations of windows.h.
#include <aclapi.h>
#include <sddl.h>

namespace tolvex::testing {

// The accounts besides the user, the administrators and the system (which may do anything
// anyway) that the file's list gives any access, as SID strings; a text of the failure when the
// list cannot be read.
inline std::vector<std::string> others_let_in(const std::filesystem::path& file) {
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &list, nullptr, &descriptor) != ERROR_SUCCESS)
        return {"the list of " + path_text(file) + " could not be read"};
    if (!list) {
        LocalFree(descriptor);
        return {"everyone (no list)"};
    }
    HANDLE token = nullptr;
    BYTE user[256] = {};
    DWORD length = sizeof user;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        GetTokenInformation(token, TokenUser, user, sizeof user, &length);
        CloseHandle(token);
    }
    const auto is = [](PSID sid, WELL_KNOWN_SID_TYPE type) {
        BYTE known[SECURITY_MAX_SID_SIZE];
        DWORD size = sizeof known;
        return CreateWellKnownSid(type, nullptr, known, &size) && EqualSid(sid, known);
    };
    std::vector<std::string> others;
    ACL_SIZE_INFORMATION size{};
    GetAclInformation(list, &size, sizeof size, AclSizeInformation);
    for (DWORD i = 0; i < size.AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(list, i, &ace) || static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
        const PSID own = reinterpret_cast<TOKEN_USER*>(user)->User.Sid;
        if ((own && EqualSid(sid, own)) || is(sid, WinBuiltinAdministratorsSid) || is(sid, WinLocalSystemSid))
            continue;
        LPWSTR text = nullptr;
        others.push_back(ConvertSidToStringSidW(sid, &text) ? path_text(text) : "an unreadable account");
        LocalFree(text);
    }
    LocalFree(descriptor);
    return others;
}

} // namespace tolvex::testing
