#pragma once
// Ending this process at once, from any thread: standard output and error are flushed, and
// nothing else runs. Workers may still be inside a library (a transfer, a TLS handshake), so
// neither static destructors nor a library's own exit handlers may tear it down under them.

namespace tolvex::platform {

[[noreturn]] void end_process(int code);

} // namespace tolvex::platform
