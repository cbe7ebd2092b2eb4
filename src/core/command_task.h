#pragma once
// The shape every asynchronous command shares: the dispatcher hands over the whole call, the
// command's task reads the arguments, runs exactly one blocking job and replies once.
// run_command may be called from any thread; it returns at once.

#include "base/result.h"
#include "core/args.h"
#include "core/ipc.h"

#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace tolvex {

// Reads the arguments, runs the command's job and gives the reply: the JSON text of the value,
// or the error text.
using CommandBody = std::function<Result<std::string>(const ArgReader& args, const AppHandle& app)>;

// Starts the call's task on the app's runtime; the task replies with what `body` gives.
void run_command(IpcCall call, CommandBody body);

namespace detail {
template <class T> struct IsResult : std::false_type {};
template <class T> struct IsResult<Result<T>> : std::true_type {};
} // namespace detail

// Runs `work` as one blocking job of the app's runtime on the calling task's thread. A job that
// ends by an exception gives the runtime's join-failure text; a job that returns a Result gives
// it back.
template <class F> auto await_job(const AppHandle& app, F&& work) {
    using Value = std::invoke_result_t<F>;
    auto joined = app.runtime().run_blocking(std::forward<F>(work));
    if constexpr (detail::IsResult<Value>::value) {
        if (!joined)
            return Value(Err(joined.error()));
        return Value(std::move(*joined));
    } else {
        return joined;
    }
}

} // namespace tolvex
