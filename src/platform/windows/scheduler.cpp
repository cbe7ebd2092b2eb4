#include "platform/scheduler.h"

#include "platform/process.h"
#include "platform/schtasks.h"
#include "platform/windows/child.h"

namespace tolvex::platform {
namespace {

// schtasks.exe of the system folder by its full path, so that no folder earlier in the search
// order can supply another program of that name.
class Schtasks final : public TaskScheduler {
public:
    explicit Schtasks(std::chrono::milliseconds time_limit) : time_limit_(time_limit) {}

    Result<ToolRun> query(std::string_view task) override { return run(schtasks_query_args(task)); }
    Result<ToolRun> remove(std::string_view task) override { return run(schtasks_delete_args(task)); }
    Result<ToolRun> create(std::string_view task, std::string_view program_path) override {
        return run(schtasks_create_args(task, task_action(program_path)));
    }

private:
    Result<ToolRun> run(std::vector<std::string> args) const {
        args.insert(args.begin(), windows_system_tool(system_folder(), "schtasks.exe"));
        return run_tool(args, time_limit_);
    }

    std::chrono::milliseconds time_limit_;
};

} // namespace

std::shared_ptr<TaskScheduler> system_task_scheduler(std::chrono::milliseconds time_limit) {
    return std::make_shared<Schtasks>(time_limit);
}

} // namespace tolvex::platform
