#include "platform/scheduler.h"

#include "base/io_error.h"
#include "platform/fs.h"
#include "platform/linux/xdg.h"

#include <system_error>

namespace tolvex::platform {
namespace {

// One program argument in the Exec key's quoting, then escaped as a desktop-entry string.
std::string exec_value(std::string_view program) {
    std::string quoted = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (char c : quoted) {
        switch (c) {
        case '\\':
            value += "\\\\";
            break;
        case '\n':
            value += "\\n";
            break;
        case '\t':
            value += "\\t";
            break;
        case '\r':
            value += "\\r";
            break;
        default:
            value += c;
        }
    }
    return value;
}

// The user's XDG autostart entries, one "<task>.desktop" file per task; a session starts each
// one at logon.
class XdgAutostart final : public TaskScheduler {
public:
    Result<ToolRun> query(std::string_view task) override {
        std::error_code ec;
        return ToolRun{std::filesystem::is_regular_file(entry(task), ec) ? 0u : 1u, {}, {}};
    }

    Result<ToolRun> remove(std::string_view task) override {
        std::error_code ec;
        const bool removed = std::filesystem::remove(entry(task), ec);
        if (ec)
            return ToolRun{1, {}, io_error_text(ec) + "\n"};
        return ToolRun{removed ? 0u : 1u, {}, {}};
    }

    Result<ToolRun> create(std::string_view task, std::string_view program_path) override {
        // The session runs whatever lies there at the user's login: no one else may add to it.
        if (const auto ec = create_folders(folder()))
            return Err(io_error_text(ec));
        std::string text = "[Desktop Entry]\nType=Application\nName=";
        text.append(task);
        text += "\nExec=" + exec_value(program_path) + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
        auto written = write_file_atomically(entry(task), text);
        if (!written.ok())
            return Err(written.error());
        return ToolRun{};
    }

private:
    static std::filesystem::path folder() { return linux_xdg::config_home() / "autostart"; }
    static std::filesystem::path entry(std::string_view task) {
        return folder() / (std::string(task) + ".desktop");
    }
};

} // namespace

std::shared_ptr<TaskScheduler> system_task_scheduler(std::chrono::milliseconds) {
    return std::make_shared<XdgAutostart>();
}

} // namespace tolvex::platform
