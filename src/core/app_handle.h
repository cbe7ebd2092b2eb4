#pragma once
// The application handle: cheap to copy, shared by every thread. It owns the managed states
// (looked up by type), the deployment settings, the resolved folders and the task runtime.
// manage() is called during start-up only, before any other thread exists; state() from anywhere.

#include "core/deployment.h"
#include "core/guarded.h"
#include "core/runtime.h"
#include "core/shell_port.h"
#include "platform/launcher.h"
#include "platform/paths.h"

#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <typeindex>
#include <unordered_map>

namespace tolvex {

class AppHandle {
public:
    AppHandle(Deployment deployment, platform::Paths paths)
        : inner_(std::make_shared<Inner>(std::move(deployment), std::move(paths))) {}

    // Registers one managed state of type T behind its own mutex; once per type.
    template <class T> void manage(T initial) {
        auto [it, inserted] =
            inner_->states.try_emplace(typeid(T), std::make_shared<Guarded<T>>(std::move(initial)));
        if (!inserted)
            throw std::logic_error("managed state registered twice");
    }

    // The managed state of type T; registering it is a start-up invariant.
    template <class T> Guarded<T>& state() const {
        auto it = inner_->states.find(typeid(T));
        if (it == inner_->states.end())
            throw std::logic_error("managed state not registered");
        return *std::any_cast<const std::shared_ptr<Guarded<T>>&>(it->second);
    }

    const Deployment& deployment() const { return inner_->deployment; }
    const platform::Paths& paths() const { return inner_->paths; }
    runtime::Runtime& runtime() const { return *inner_->runtime; }

    // The desktop shell; a NullShellPort until one is installed during start-up.
    ShellPort& shell() const { return *inner_->shell; }
    void set_shell(std::shared_ptr<ShellPort> shell) { inner_->shell = std::move(shell); }

    // The default-browser launcher; tests install a recording one.
    platform::Launcher& launcher() const { return *inner_->launcher; }
    void set_launcher(std::shared_ptr<platform::Launcher> launcher) {
        inner_->launcher = std::move(launcher);
    }

    // The wall clock the backend reads for time stamps; tests and the headless driver fix it.
    std::chrono::system_clock::time_point now() const {
        return inner_->clock ? inner_->clock() : std::chrono::system_clock::now();
    }
    void set_clock(std::function<std::chrono::system_clock::time_point()> clock) {
        inner_->clock = std::move(clock);
    }

private:
    struct Inner {
        Inner(Deployment d, platform::Paths p) : deployment(std::move(d)), paths(std::move(p)) {}
        Deployment deployment;
        platform::Paths paths;
        std::shared_ptr<runtime::Runtime> runtime = std::make_shared<runtime::Runtime>();
        std::unordered_map<std::type_index, std::any> states;
        std::shared_ptr<ShellPort> shell = std::make_shared<NullShellPort>();
        std::function<std::chrono::system_clock::time_point()> clock;
        std::shared_ptr<platform::Launcher> launcher = std::make_shared<platform::SystemLauncher>();
    };
    std::shared_ptr<Inner> inner_;
};

} // namespace tolvex
