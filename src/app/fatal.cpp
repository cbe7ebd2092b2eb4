/*
 * Turns failures into one "PANIC:" line in the bootstrap log. describe_failure rethrows the stored
 * exception to learn its type and place, and fatal_error_hook writes the result.
 * install_fatal_error_hook routes both std::terminate and the runtime's fault hook to it.
 */
#include "app/fatal.h"

#include "app/bootstrap_log.h"
#include "core/runtime.h"
#include "platform/exit.h"

namespace tolvex {
namespace {

std::string with_message(std::string head, const std::string& message) {
    if (message.empty())
        return head;
    return head + ":\n" + message;
}

[[noreturn]] void on_terminate() {
    fatal_error_hook(std::current_exception());
    // Reached through std::terminate, so current_exception is whatever was in flight, possibly
    // null; the process then ends with 101.
    platform::end_process(kFatalExitCode);
}

} // namespace

void fatal(const std::string& message, std::source_location where) {
    throw FatalError(message, where);
}

std::string describe_failure(const std::exception_ptr& failure) {
    try {
        // A null pointer skips the rethrow and falls through to the unknown-place text.
        if (failure)
            std::rethrow_exception(failure);
    } catch (const FatalError& e) {
        const auto& at = e.where();
        return with_message("panicked at " + std::string(at.file_name()) + ":" + std::to_string(at.line()) +
                                ":" + std::to_string(at.column()),
                            e.what());
    } catch (const std::exception& e) {
        return with_message("panicked at an unknown place", e.what());
    } catch (...) {
    }
    return "panicked at an unknown place";
}

void fatal_error_hook(const std::exception_ptr& failure) {
    write_bootstrap_log("PANIC: " + describe_failure(failure));
}

void record_fatal_failure(const std::string& message, std::source_location where) {
    fatal_error_hook(std::make_exception_ptr(FatalError(message, where)));
}

void install_fatal_error_hook() {
    std::set_terminate(on_terminate);
    runtime::set_fault_hook(fatal_error_hook);
}

} // namespace tolvex
