#pragma once
// One copy of the program per user session. The first start claims the program's place and holds
// it for as long as it runs; a later start finds the place held, asks the copy that holds it to
// show itself, and ends. A copy that ends, however it ends (a crash and a kill included), gives the
// place up with it, so what it leaves behind never stops the next start from being the first.
//
// Linux: a lock (flock) on a file and a Unix socket beside it, in a folder of the user's own
// (linux_files::own_place: the identifier's folder in $XDG_RUNTIME_DIR, else
// "<identifier>-<uid>" in the temporary folder, or in the user's cache folder where another
// account took that name), made 0700, its owner checked and never followed through a link; the
// socket is named through the folder's descriptor, so a folder's path of any length serves. Never
// an abstract socket: any local account could bind that name first. The holder answers a later
// start once it has shown itself; one that is ending shows nothing, and the later start then
// waits (20 s at most) for it to be gone and becomes the first. Windows: a mutex
// ("Local\<identifier>") and an event ("Local\<identifier>.show") in the session's own namespace.

#include "base/result.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

namespace tolvex::platform {

// The place held by this process until it ends. Not for use by two threads at once.
class InstanceHold {
public:
    virtual ~InstanceHold() = default;
    // Calls `on_show` on a thread of its own for the later starts, those that came before this
    // call included (on Windows several that come close together may be answered by one call).
    // Once only. `on_show` says whether the copy showed itself: false once it is ending, which on
    // Linux leaves that start to wait for the end.
    virtual Result<void> serve(std::function<bool()> on_show) = 0;
};

struct InstanceClaim {
    // This process is the first: its hold on the place. Null: another copy holds it.
    std::unique_ptr<InstanceHold> hold;
    // Another copy holds the place: whether it took the request to show itself (Linux: and has
    // shown itself).
    bool asked = false;
};

// Claims the place of the program named by `identifier`; `temp` is the process's temporary folder
// (Linux, where the session has no runtime folder). Called on the thread that lives as long as the
// process does (Windows: a mutex belongs to its thread). The error, with the system's reason, when
// the place can be neither claimed nor found held (no folder of the user's own can be had).
Result<InstanceClaim> claim_instance(std::string_view identifier, const std::filesystem::path& temp);

} // namespace tolvex::platform
