// Desktop notifications through the freedesktop notification service on the
// session bus.
#include <memory>

#include "config.h"
#include "platform/gtk/gtk_platform.h"

namespace quelvo::gtk {

void GtkPlatform::notifications_available(std::function<void(bool)> done) {
  GDBusConnection* bus = session_bus();
  if (!bus) return done(false);
  // The async call outlives this frame, so the callback moves to the heap; the completion lambda
  // takes ownership through unique_ptr and frees it after calling it.
  auto* cb = new std::function<void(bool)>(std::move(done));
  g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                         "org.freedesktop.Notifications", "GetServerInformation", nullptr,
                         G_VARIANT_TYPE("(ssss)"), G_DBUS_CALL_FLAGS_NONE, 3000, nullptr,
                         +[](GObject* src, GAsyncResult* res, gpointer data) {
                           // The lambda runs once on the calling thread's main context and owns
                           // the heap callback from here on.
                           std::unique_ptr<std::function<void(bool)>> cb(
                               static_cast<std::function<void(bool)>*>(data));
                           GError* err = nullptr;
                           // The four strings of the reply are never read; only whether a reply
                           // came within the 3000 ms timeout decides the answer.
                           GVariant* v = g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), res, &err);
                           if (v) g_variant_unref(v);
                           if (err) g_error_free(err);
                           (*cb)(v != nullptr);
                         },
                         cb);
}

// Sends a single Notify call; done receives an empty Result once the server answers, or a failure
// message when there is no bus or the call fails.
void GtkPlatform::notify(const std::string& title, const std::string& body, Done done) {
  GDBusConnection* bus = session_bus();
  if (!bus) return done(fail("notifications are unavailable: no session bus"));
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  // The desktop-entry hint names the app's desktop file for the notification server.
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("quelvo-note"));
  // In order: app name, replaces_id 0 so a new notification is made, the app icon, summary, body,
  // the empty action list, the hints, and expire_timeout -1 so the server chooses how long it
  // stays.
  GVariant* args = g_variant_new("(susssasa{sv}i)", std::string(config::kProductName).c_str(), 0u, "quelvo-note",
                                 title.c_str(), body.c_str(), &actions, &hints, -1);
  auto* cb = new Done(std::move(done));
  g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                         "org.freedesktop.Notifications", "Notify", args, G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                         +[](GObject* src, GAsyncResult* res, gpointer data) {
                           std::unique_ptr<Done> cb(static_cast<Done*>(data));
                           GError* err = nullptr;
                           GVariant* v = g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), res, &err);
                           if (v) {
                             g_variant_unref(v);
                             // The notification id in the reply is not kept.
                             return (*cb)({});
                           }
                           // Stripping the remote error drops the D-Bus error name that GDBus puts
                           // in front of the server's message.
                           if (err) g_dbus_error_strip_remote_error(err);
                           (*cb)(fail("could not show the notification: " + take_error(err, "unknown error")));
                         },
                         cb);
}

}  // namespace quelvo::gtk
