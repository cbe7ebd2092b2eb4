#pragma once
// Fatal internal errors (broken invariants, impossible resource failures). fatal() throws a
// FatalError that carries where it was raised. The hook installed at start-up records "PANIC: "
// and the description in the bootstrap log (and nothing on standard error) for every fault: one
// that ends a task or a blocking job of the runtime, which ends only that task (a job's caller
// gets the join-failure text), and one that escapes a thread, which ends the process with exit
// code 101.

#include <exception>
#include <source_location>
#include <stdexcept>
#include <string>

namespace tolvex {

inline constexpr int kFatalExitCode = 101;

class FatalError : public std::logic_error {
public:
    FatalError(const std::string& message, std::source_location where)
        : std::logic_error(message), where_(where) {}
    const std::source_location& where() const { return where_; }

private:
    std::source_location where_;
};

[[noreturn]] void fatal(const std::string& message,
                        std::source_location where = std::source_location::current());

// "panicked at {file}:{line}:{column}:\n{message}" for a FatalError (without ":\n{message}" when
// it has none); foreign exceptions name no place.
std::string describe_failure(const std::exception_ptr& failure);

// Writes "PANIC: " and the description of the failure to the bootstrap log.
void fatal_error_hook(const std::exception_ptr& failure);

// The same for a fatal failure the shell reports as its text and the place it was raised.
void record_fatal_failure(const std::string& message, std::source_location where);

// Makes fatal_error_hook the process-wide handler: an exception that ends a task or a job of the
// runtime is recorded; one that escapes a thread is recorded and the process ends with
// kFatalExitCode.
void install_fatal_error_hook();

} // namespace tolvex
