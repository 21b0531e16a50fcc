// The system-wide Ctrl+Alt+N: a key grab on X11; on Wayland, which has no
// grabs, the desktop's global-shortcuts portal where it is offered.
#include <gdk/gdkx.h>
#include <X11/keysym.h>

#include "platform/gtk/gtk_platform.h"

namespace quelvo::gtk {

// The callback is stored before either backend is tried, so shortcut_pressed can reach it from
// whichever one delivers the key. On an X11 display the grab's own result is returned; otherwise
// the portal path is taken, whose success only means its first request was sent.
Result<void> GtkPlatform::register_shortcut(std::function<void()> on_press) {
  on_shortcut_ = std::move(on_press);
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  if (GDK_IS_X11_DISPLAY(display)) return grab_x11_key(display);
#endif
  return bind_portal_shortcut();
}

// The window is raised with the triggering event's timestamp before the callback runs, so the
// window manager can order the focus change against other user input.
void GtkPlatform::shortcut_pressed(guint32 time) {
  raise_main_at(time);
  if (on_shortcut_) on_shortcut_();
}

#ifdef GDK_WINDOWING_X11
Result<void> GtkPlatform::grab_x11_key(GdkDisplay* display) {
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  Window root = DefaultRootWindow(x);
  // A keycode of 0 means no key on the current keyboard map produces the N keysym.
  shortcut_keycode_ = XKeysymToKeycode(x, XK_n);
  if (!shortcut_keycode_) return fail("the keyboard has no key for N");
  // The grab must hold whatever the state of Caps Lock and Num Lock.
  const unsigned locks[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
  // XGrabKey reports a taken combination as an asynchronous error; the trap catches it, and XSync
  // makes sure every such error has arrived before the trap is popped.
  gdk_x11_display_error_trap_push(display);
  for (unsigned lock : locks) {
    // One grab on the root window for each lock combination, so Ctrl+Alt+N reaches this app
    // whichever window has the focus.
    XGrabKey(x, shortcut_keycode_, ControlMask | Mod1Mask | lock, root, False, GrabModeAsync, GrabModeAsync);
  }
  XSync(x, False);
  if (gdk_x11_display_error_trap_pop(display) != 0) {
    // Another program holds the key: undo the part we may have got.
    gdk_x11_display_error_trap_push(display);
    // Ungrabbing combinations that were never held may raise errors of its own; pop_ignored
    // discards them.
    for (unsigned lock : locks) XUngrabKey(x, shortcut_keycode_, ControlMask | Mod1Mask | lock, root);
    XSync(x, False);
    gdk_x11_display_error_trap_pop_ignored(display);
    return fail("another program holds Ctrl+Alt+N");
  }
  // A filter on the root window sees the grabbed key events before GTK turns them into its own
  // events.
  gdk_window_add_filter(gdk_get_default_root_window(), &GtkPlatform::on_x11_event, this);
  return {};
}

// Lock bits are masked out, so only Control and Alt may be held; with Shift or Mod4 added the
// event passes on. Both press and release of the key are removed from GTK's queue, but only the
// press fires the shortcut.
GdkFilterReturn GtkPlatform::on_x11_event(GdkXEvent* raw, GdkEvent*, gpointer self) {
  auto* me = static_cast<GtkPlatform*>(self);
  auto* xev = static_cast<XEvent*>(raw);
  if (xev->type != KeyPress && xev->type != KeyRelease) return GDK_FILTER_CONTINUE;
  if (xev->xkey.keycode != me->shortcut_keycode_) return GDK_FILTER_CONTINUE;
  unsigned mods = xev->xkey.state & (ControlMask | Mod1Mask | ShiftMask | Mod4Mask);
  if (mods != (ControlMask | Mod1Mask)) return GDK_FILTER_CONTINUE;
  if (xev->type == KeyPress) me->shortcut_pressed(static_cast<guint32>(xev->xkey.time));
  return GDK_FILTER_REMOVE;
}
#endif

// Any failure of the portal's later steps leaves the app without the key.
Result<void> GtkPlatform::bind_portal_shortcut() {
  GDBusConnection* bus = session_bus();
  if (!bus) return fail("no session bus for the shortcuts portal");
  const gchar* unique = g_dbus_connection_get_unique_name(bus);
  if (!unique) return fail("the session bus gave no name for the shortcuts portal");
  // The unique name starts with a colon, for example ":1.42"; dropping it and turning dots into
  // underscores gives "1_42", the form the request object path uses, so the path is known before
  // CreateSession is sent.
  std::string sender(unique + 1);
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  portal_request_path_ = "/org/freedesktop/portal/desktop/request/" + sender + "/quelvo_session";
  // Subscribing before the call goes out means the Response signal cannot arrive before its
  // handler exists.
  g_dbus_connection_signal_subscribe(
      bus, "org.freedesktop.portal.Desktop", "org.freedesktop.portal.Request", "Response",
      portal_request_path_.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      +[](GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
          gpointer self) {
        auto* me = static_cast<GtkPlatform*>(self);
        guint32 response = 1;
        GVariant* results = nullptr;
        g_variant_get(params, "(u@a{sv})", &response, &results);
        const gchar* handle = nullptr;
        // Response 0 is success; any other value leaves the app without the key. The empty check
        // makes portal_bind run at most once, even if another Response arrives.
        if (response == 0 && results && g_variant_lookup(results, "session_handle", "&s", &handle) &&
            me->portal_session_.empty()) {
          me->portal_session_ = handle;
          me->portal_bind(bus);
        }
        if (results) g_variant_unref(results);
      },
      this, nullptr);
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  // handle_token must match the last segment of portal_request_path_, or the Response arrives on a
  // path nobody listens to.
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string("quelvo_session"));
  g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string("quelvo"));
  g_dbus_connection_call(bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                         "org.freedesktop.portal.GlobalShortcuts", "CreateSession",
                         g_variant_new("(a{sv})", &options), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                         +[](GObject* src, GAsyncResult* res, gpointer) {
                           // Errors are dropped: a failed CreateSession just means no Response
                           // arrives and no shortcut is bound.
                           GVariant* v = g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), res, nullptr);
                           if (v) g_variant_unref(v);
                         },
                         nullptr);
  return {};
}

// Listens for Activated on this session, then asks the portal to bind one shortcut, "quick-note",
// with Ctrl+Alt+N only as the preferred trigger.
void GtkPlatform::portal_bind(GDBusConnection* bus) {
  // MATCH_ARG0_PATH compares the signal's first argument, the session handle, with
  // portal_session_, so activations from other sessions are not delivered.
  g_dbus_connection_signal_subscribe(
      bus, "org.freedesktop.portal.Desktop", "org.freedesktop.portal.GlobalShortcuts", "Activated",
      "/org/freedesktop/portal/desktop", portal_session_.c_str(), G_DBUS_SIGNAL_FLAGS_MATCH_ARG0_PATH,
      +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
          gpointer self) {
        auto* me = static_cast<GtkPlatform*>(self);
        const gchar* id = nullptr;
        // Child 1 of the Activated parameters is the shortcut id.
        g_variant_get_child(params, 1, "&s", &id);
        if (g_strcmp0(id, "quick-note") != 0) return;
        // The signal carries no X event time, so the current time stands in for the focus request.
        me->shortcut_pressed(GDK_CURRENT_TIME);
      },
      this, nullptr);
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&props, "{sv}", "description", g_variant_new_string("Quick note"));
  g_variant_builder_add(&props, "{sv}", "preferred_trigger", g_variant_new_string("CTRL+ALT+n"));
  GVariantBuilder shortcuts;
  g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
  g_variant_builder_add(&shortcuts, "(sa{sv})", "quick-note", &props);
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  // The empty string is the parent window identifier; timeout -1 leaves the GDBus default timeout.
  g_dbus_connection_call(bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                         "org.freedesktop.portal.GlobalShortcuts", "BindShortcuts",
                         g_variant_new("(oa(sa{sv})sa{sv})", portal_session_.c_str(), &shortcuts, "", &options),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         +[](GObject* src, GAsyncResult* res, gpointer) {
                           GVariant* v = g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), res, nullptr);
                           if (v) g_variant_unref(v);
                         },
                         nullptr);
}

}  // namespace quelvo::gtk
