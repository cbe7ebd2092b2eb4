/*
 * Pairs each log's display name with its path. The engine's two logs come from the engine's
 * helpers, the bootstrap log from its configured folder, and the application log from Paths::logs.
 */
#include "app/log_files.h"

#include "app/app_log.h"
#include "app/bootstrap_log.h"
#include "engine/log_files.h"

namespace tolvex {

std::filesystem::path app_log_path(const platform::Paths& paths) {
    return paths.logs / kAppLogName;
}

LogFile debug_log_file(const platform::Paths& paths) {
    return {engine::kDebugLogName, engine::debug_log_path(paths)};
}

LogFile engine_log_file(const platform::Paths& paths) {
    return {engine::kEngineLogName, engine::engine_log_path(paths)};
}

LogFile bootstrap_log_file() {
    return {kBootstrapLogName, bootstrap_log_path()};
}

LogFile app_log_file(const platform::Paths& paths) {
    return {kAppLogName, app_log_path(paths)};
}

} // namespace tolvex
