#pragma once
// The system's default-browser launcher. open() hands the address over and returns whether the
// hand-over worked; it does not wait for the browser.

#include <string>

namespace tolvex::platform {

class Launcher {
public:
    virtual ~Launcher() = default;
    virtual bool open(const std::string& url) = 0;
};

// The desktop's default handler (Linux: xdg-open; Windows: ShellExecuteW "open").
class SystemLauncher final : public Launcher {
public:
    bool open(const std::string& url) override;
};

} // namespace tolvex::platform
