#pragma once
// What the backend needs of the desktop shell: event emission to every window and the tray's
// connection state. The shell installs its implementation at start-up; tests install a recorder.
// Both calls may come from any thread; the shell moves the work to the UI thread itself.

#include <string>

namespace tolvex {

class ShellPort {
public:
    virtual ~ShellPort() = default;
    // Sends an event with a JSON payload to every window.
    virtual void emit(const std::string& event, const std::string& payload_json) = 0;
    // Sets the tray's tooltip, icon and status line for the connected flag; returns once applied.
    virtual void update_tray(bool connected) = 0;
};

// Drops everything: the shell before one is installed.
class NullShellPort final : public ShellPort {
public:
    void emit(const std::string&, const std::string&) override {}
    void update_tray(bool) override {}
};

} // namespace tolvex
