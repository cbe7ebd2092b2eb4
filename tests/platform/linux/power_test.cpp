/*
 * Checks that `watch_power_events` turns logind's PrepareForSleep signal into `AboutToSleep`
 * (argument true) and `Resumed` (argument false). Only signals from the connection that owns
 * logind's bus name are believed. `PrivateBus` starts its own dbus-daemon in a temporary folder,
 * and the test points DBUS_SYSTEM_BUS_ADDRESS at it. Signals are delivered by iterating a private
 * GLib main context that is made thread-default before the watch begins.
 */
#include "fixtures/scoped_env.h"
#include "fixtures/temp_dir.h"
#include "platform/power.h"

#include <chrono>
#include <csignal>
#include <functional>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tolvex::platform {
namespace {

using namespace std::chrono_literals;

// A private message bus standing in for the system bus.
class PrivateBus {
public:
    PrivateBus() {
        // The policy lets any connection own any name and send anywhere, so a test connection can
        // claim logind's name and emit its signal.
        testing::write_file(
            dir_ / "bus.conf",
            R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)" +
                dir_.path().string() + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>)");
        // The daemon's stdout goes into this pipe. If the pipe cannot be made, or the spawn fails,
        // the address stays empty and the test is skipped.
        int out[2];
        if (::pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's stdout becomes the write end, and the child does not keep the read end.
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string config = "--config-file=" + (dir_ / "bus.conf").string();
        char arg0[] = "dbus-daemon", arg2[] = "--nofork", arg3[] = "--print-address";
        char* argv[] = {arg0, const_cast<char*>(config.c_str()), arg2, arg3, nullptr};
        // Searches PATH for dbus-daemon. On failure `pid_` is reset to 0 so the destructor kills
        // nothing.
        const int rc = posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            ::close(out[0]);
            pid_ = 0;
            return;
        }
        char c = 0;
        // `--print-address` writes the address as one line, read here byte by byte up to the
        // newline. EOF ends the read too, for example if the daemon exits first.
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            address_ += c;
        ::close(out[0]);
    }
    // Stops the daemon and reaps it, so no child process outlives the test.
    ~PrivateBus() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& address() const { return address_; }

private:
    testing::TempDir dir_;
    pid_t pid_ = 0;
    std::string address_;
};

// Authenticates as a client and registers with the bus, so the connection gets a unique name.
// Returns null on failure.
GDBusConnection* connect_to(const std::string& address) {
    return g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
}

void prepare_for_sleep(GDBusConnection* from, bool going_to_sleep) {
    // A null destination broadcasts the signal to every matching subscriber.
    g_dbus_connection_emit_signal(from, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                  "PrepareForSleep", g_variant_new("(b)", going_to_sleep), nullptr);
    // Flushing keeps the impostor's signal and the real ones in the order they are emitted.
    g_dbus_connection_flush_sync(from, nullptr, nullptr);
}

TEST(LinuxPowerEvents, LogindSleepSignalBecomesAboutToSleepAndResumed) {
    PrivateBus bus;
    if (bus.address().empty())
        GTEST_SKIP() << "dbus-daemon is not available";
    testing::ScopedEnv env;
    env.set("DBUS_SYSTEM_BUS_ADDRESS", bus.address());

    GMainContext* context = g_main_context_new();
    // Pushed before `watch_power_events`, so its subscription is dispatched through this context
    // when the test iterates it.
    g_main_context_push_thread_default(context);
    std::vector<PowerEvent> received;
    int window = 0;
    const auto watched = watch_power_events(&window, [&](PowerEvent event) { received.push_back(event); });
    ASSERT_TRUE(watched.ok()) << watched.error();

    GDBusConnection* logind = connect_to(bus.address());
    GDBusConnection* impostor = connect_to(bus.address());
    ASSERT_TRUE(logind && impostor);
    // Claims logind's well-known name with no flags. On this bus's policy the claim succeeds,
    // which makes this connection the one the watcher believes.
    GVariant* owned = g_dbus_connection_call_sync(
        logind, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.login1", 0u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        5000, nullptr, nullptr);
    ASSERT_TRUE(owned);
    g_variant_unref(owned);

    // Only the owner of logind's name is believed.
    prepare_for_sleep(impostor, false);
    // True must arrive as `AboutToSleep` and the following false as `Resumed`.
    prepare_for_sleep(logind, true);
    prepare_for_sleep(logind, false);
    // Dispatch what arrives, as the UI thread's main loop does, until both signals are in and
    // a little longer, so that a late impostor would be seen too.
    const auto pump = [&](std::chrono::milliseconds at_most, const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + at_most;
        while (!done() && std::chrono::steady_clock::now() < end)
            if (!g_main_context_iteration(context, FALSE))
                std::this_thread::sleep_for(5ms);
    };
    // First waits up to 10 s for two events. Then it keeps dispatching for another 200 ms, so a
    // late event from the impostor would still be counted.
    pump(10s, [&] { return received.size() >= 2; });
    pump(200ms, [] { return false; });

    // Exactly two events in this order. The impostor's earlier `false` must not add a third
    // `Resumed`.
    EXPECT_EQ(received, (std::vector<PowerEvent>{PowerEvent::AboutToSleep, PowerEvent::Resumed}));
    g_object_unref(impostor);
    g_object_unref(logind);
    // The context is popped before it is released, undoing the push above.
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}

} // namespace
} // namespace tolvex::platform
