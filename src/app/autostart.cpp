#include "app/autostart.h"

#include "app/bootstrap_log.h"
#include "base/path_text.h"
#include "base/utf8.h"
#include "platform/fs.h"
#include "platform/schtasks.h"

namespace tolvex {

Autostart::Autostart(std::shared_ptr<platform::TaskScheduler> scheduler,
                     std::shared_ptr<platform::UserRegistry> registry, ExeLookup current_exe, LogLine log)
    : scheduler_(std::move(scheduler)), registry_(std::move(registry)), current_exe_(std::move(current_exe)),
      log_(std::move(log)) {}

Autostart Autostart::for_system() {
    return Autostart(platform::system_task_scheduler(), platform::system_user_registry(),
                     platform::current_exe, [](std::string_view line) { write_bootstrap_log(line); });
}

bool Autostart::query_run_value() {
    return registry_->value_exists(kRunKey, kRunValue);
}

void Autostart::delete_run_value() {
    registry_->delete_value(kRunKey, kRunValue);
}

bool Autostart::task_exists() {
    const auto run = scheduler_->query(kAutostartTask);
    return run.ok() && run->exit_code == 0;
}

Result<void> Autostart::create_autostart_task() {
    const auto exe = current_exe_();
    if (!exe.ok())
        return Err("current_exe: " + exe.error());
    const std::string program = path_text(*exe);
    log_("autostart::create task " + std::string(kAutostartTask) + " \u2192 " +
         platform::task_action(program));

    (void)scheduler_->remove(kAutostartTask);
    const auto run = scheduler_->create(kAutostartTask, program);
    if (!run.ok())
        return Err("schtasks /Create: " + run.error());
    if (run->exit_code != 0)
        return Err("schtasks /Create failed (" + platform::exit_status_text(run->exit_code) +
                   "): " + text::to_utf8_lossy(run->std_err) + text::to_utf8_lossy(run->std_out));
    return {};
}

void Autostart::migrate_autostart() {
    if (task_exists())
        return;
    if (!query_run_value())
        return;
    log_("autostart: миграция HKCU\\Run \u2192 планировщик (requireAdministrator)");
    if (auto created = create_autostart_task(); !created.ok()) {
        log_("autostart: миграция не удалась: " + created.error());
        return;
    }
    delete_run_value();
}

bool Autostart::autostart_enabled() {
    return task_exists() || query_run_value();
}

Result<void> Autostart::autostart_set(bool enable) {
    if (enable) {
        delete_run_value();
        return create_autostart_task();
    }
    log_("autostart::disable");
    (void)scheduler_->remove(kAutostartTask);
    delete_run_value();
    return {};
}

} // namespace tolvex
