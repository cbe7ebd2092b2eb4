#include "platform/power.h"

#include <gio/gio.h>

namespace tolvex::platform {
namespace {

void on_prepare_for_sleep(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* parameters, gpointer data) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)")))
        return;
    gboolean going_to_sleep = FALSE;
    g_variant_get(parameters, "(b)", &going_to_sleep);
    (*static_cast<PowerEventHandler*>(data))(going_to_sleep ? PowerEvent::AboutToSleep : PowerEvent::Resumed);
}

} // namespace

Result<void> watch_power_events(NativeWindow, PowerEventHandler handler) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (!bus) {
        std::string text = error ? error->message : "system bus unavailable";
        g_clear_error(&error);
        return Err(text);
    }
    // A restart of the system bus must not end the program (GIO's default for shared buses).
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    // Only the name's current owner is heard: GDBus matches the sender's unique name.
    g_dbus_connection_signal_subscribe(bus, "org.freedesktop.login1", "org.freedesktop.login1.Manager",
                                       "PrepareForSleep", "/org/freedesktop/login1", nullptr,
                                       G_DBUS_SIGNAL_FLAGS_NONE, on_prepare_for_sleep,
                                       new PowerEventHandler(std::move(handler)),
                                       [](gpointer data) { delete static_cast<PowerEventHandler*>(data); });
    // The connection stays for the life of the program, as the watch does.
    return {};
}

} // namespace tolvex::platform
