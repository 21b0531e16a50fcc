// The app's one window: frameless, moved and resized from the page, closed
// only once the page has flushed, and following the desktop's theme.
#include "config.h"
#include "platform/gtk/gtk_platform.h"

namespace quelvo::gtk {

namespace {

constexpr guint kCloseTimeoutMs = 3000;
constexpr int kResizeBorder = 6;

}  // namespace

Result<void> GtkPlatform::create_window(const WindowShape& shape, const std::string& page_script, Dispatch dispatch,
                                        Serve serve) {
  dispatch_ = std::move(dispatch);
  serve_ = std::move(serve);
  if (auto made = create_web_view(page_script); !made) return made;
  if (auto made = create_main_window(shape); !made) return made;
  follow_system_theme();
  webkit_web_view_load_uri(view_, shape.url.c_str());
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_present(window_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  return {};
}

Result<void> GtkPlatform::create_main_window(const WindowShape& shape) {
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!win) return fail("the window cannot be created");
  window_ = GTK_WINDOW(win);
  gtk_window_set_title(window_, shape.title.c_str());
  gtk_window_set_role(window_, shape.label.c_str());
  gtk_window_set_icon_name(window_, "quelvo-note");
  if (!shape.icon_png.empty()) {
    // The installed icon theme may be missing (a build run in place); the
    // page's own icon is always at hand.
    GInputStream* in = g_memory_input_stream_new_from_data(shape.icon_png.data(),
                                                           static_cast<gssize>(shape.icon_png.size()), nullptr);
    GdkPixbuf* icon = gdk_pixbuf_new_from_stream(in, nullptr, nullptr);
    if (icon) {
      gtk_window_set_icon(window_, icon);
      g_object_unref(icon);
    }
    g_object_unref(in);
  }
  gtk_window_set_default_size(window_, shape.width, shape.height);
  gtk_window_set_resizable(window_, shape.resizable);
  if (shape.centred) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  if (!shape.decorations) {
    if (shape.shadow && gdk_screen_is_composited(gtk_widget_get_screen(win))) {
      // An empty client-side title bar: the system draws no frame, yet GTK
      // keeps the shadow and the resize edges of its own decorations.
      GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
      gtk_style_context_add_class(gtk_widget_get_style_context(bar), "quelvo-empty-titlebar");
      GtkCssProvider* css = gtk_css_provider_new();
      gtk_css_provider_load_from_data(
          css, ".quelvo-empty-titlebar { min-height: 0; padding: 0; margin: 0; border: 0; background: none; }", -1,
          nullptr);
      gtk_style_context_add_provider(gtk_widget_get_style_context(bar), GTK_STYLE_PROVIDER(css),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
      g_object_unref(css);
      gtk_window_set_titlebar(window_, bar);
    } else {
      // Without a compositor there is no shadow to draw; the window is
      // simply frameless and resizes from its edges (on_button_press).
      gtk_window_set_decorated(window_, FALSE);
    }
  }
  GdkGeometry geometry{};
  geometry.min_width = shape.min_width;
  geometry.min_height = shape.min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view_));
  g_signal_connect(win, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     auto* me = static_cast<GtkPlatform*>(self);
                     if (me->quitting_) return FALSE;
                     me->request_close();
                     return TRUE;
                   }),
                   this);
  g_signal_connect(win, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* me = static_cast<GtkPlatform*>(self);
                     me->window_ = nullptr;
                     me->view_ = nullptr;
                     gtk_main_quit();
                   }),
                   this);
  g_signal_connect(win, "configure-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventConfigure* e, gpointer self) -> gboolean {
                     auto* me = static_cast<GtkPlatform*>(self);
                     if (e->width != me->last_width_ || e->height != me->last_height_) {
                       me->last_width_ = e->width;
                       me->last_height_ = e->height;
                       me->emit("window:resized", nullptr);
                     }
                     return FALSE;
                   }),
                   this);
  g_signal_connect(win, "window-state-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer self) -> gboolean {
                     // Maximising does not always change the size the page
                     // sees first; the title bar still has to learn of it.
                     if (e->changed_mask & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) {
                       static_cast<GtkPlatform*>(self)->emit("window:resized", nullptr);
                     }
                     return FALSE;
                   }),
                   this);
  return {};
}

bool GtkPlatform::is_maximized() { return window_ && gtk_window_is_maximized(window_); }

void GtkPlatform::minimize() {
  if (window_) gtk_window_iconify(window_);
}

void GtkPlatform::toggle_maximize() {
  if (!window_) return;
  if (gtk_window_is_maximized(window_)) {
    gtk_window_unmaximize(window_);
  } else {
    gtk_window_maximize(window_);
  }
}

void GtkPlatform::start_dragging() {
  if (!window_ || !last_press_.valid) return;
  // The page asks after its mousedown has travelled through the web
  // process; if the button is already up this was a click (perhaps the
  // first of a double click), and a move now would swallow the next one.
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  GdkModifierType mask = static_cast<GdkModifierType>(0);
  gdk_window_get_device_position(gtk_widget_get_window(GTK_WIDGET(window_)), pointer, nullptr, nullptr, &mask);
  if (!(mask & GDK_BUTTON1_MASK)) return;
  gtk_window_begin_move_drag(window_, static_cast<gint>(last_press_.button), last_press_.x_root,
                             last_press_.y_root, last_press_.time);
}

void GtkPlatform::raise_main() { raise_main_at(GDK_CURRENT_TIME); }

void GtkPlatform::raise_main_at(guint32 time) {
  if (!window_) return;
  gtk_window_deiconify(window_);
  gtk_widget_show(GTK_WIDGET(window_));
  gtk_window_present_with_time(window_, time);
  if (view_) gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void GtkPlatform::request_close() {
  if (!window_ || quitting_) return;
  if (close_timer_) return;  // already asked; the timer bounds the wait
  emit("close-requested", nullptr);
  close_timer_ = g_timeout_add(
      kCloseTimeoutMs,
      [](gpointer self) -> gboolean {
        auto* me = static_cast<GtkPlatform*>(self);
        me->close_timer_ = 0;
        me->quit();
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkPlatform::close_ready() {
  // Without a pending close request a stray answer must not end the app.
  if (close_timer_) quit();
}

gboolean GtkPlatform::on_button_press(GtkWidget*, GdkEventButton* e, gpointer self) {
  auto* me = static_cast<GtkPlatform*>(self);
  if (e->type != GDK_BUTTON_PRESS) return FALSE;
  me->last_press_ = {true, e->button, static_cast<gint>(e->x_root), static_cast<gint>(e->y_root), e->time};
  // Resize from the window's edges, which a frameless window otherwise
  // only has where the desktop composites client-side shadows.
  if (e->button != 1 || !me->window_ || gtk_window_is_maximized(me->window_)) return FALSE;
  int w = gtk_widget_get_allocated_width(GTK_WIDGET(me->view_));
  int h = gtk_widget_get_allocated_height(GTK_WIDGET(me->view_));
  bool left = e->x < kResizeBorder, right = e->x >= w - kResizeBorder;
  bool top = e->y < kResizeBorder, bottom = e->y >= h - kResizeBorder;
  GdkWindowEdge edge;
  if (top && left) edge = GDK_WINDOW_EDGE_NORTH_WEST;
  else if (top && right) edge = GDK_WINDOW_EDGE_NORTH_EAST;
  else if (bottom && left) edge = GDK_WINDOW_EDGE_SOUTH_WEST;
  else if (bottom && right) edge = GDK_WINDOW_EDGE_SOUTH_EAST;
  else if (left) edge = GDK_WINDOW_EDGE_WEST;
  else if (right) edge = GDK_WINDOW_EDGE_EAST;
  else if (top) edge = GDK_WINDOW_EDGE_NORTH;
  else if (bottom) edge = GDK_WINDOW_EDGE_SOUTH;
  else return FALSE;
  gtk_window_begin_resize_drag(me->window_, edge, static_cast<gint>(e->button), static_cast<gint>(e->x_root),
                               static_cast<gint>(e->y_root), e->time);
  return TRUE;
}

// The dark or light preference of the desktop, read from the settings
// portal and followed while the app runs.
void GtkPlatform::follow_system_theme() {
  GDBusConnection* bus = session_bus();
  if (!bus) return;
  g_dbus_connection_call(
      bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
      "Read", g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), nullptr, G_DBUS_CALL_FLAGS_NONE,
      2000, nullptr,
      +[](GObject* src, GAsyncResult* res, gpointer) {
        GVariant* v = g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), res, nullptr);
        if (!v) return;
        GVariant* inner = nullptr;
        g_variant_get(v, "(v)", &inner);
        apply_color_scheme(inner);
        if (inner) g_variant_unref(inner);
        g_variant_unref(v);
      },
      nullptr);
  g_dbus_connection_signal_subscribe(
      bus, "org.freedesktop.portal.Desktop", "org.freedesktop.portal.Settings", "SettingChanged",
      "/org/freedesktop/portal/desktop", "org.freedesktop.appearance", G_DBUS_SIGNAL_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params, gpointer) {
        const gchar* ns = nullptr;
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        g_variant_get(params, "(&s&sv)", &ns, &key, &value);
        if (key && g_strcmp0(key, "color-scheme") == 0) apply_color_scheme(value);
        if (value) g_variant_unref(value);
      },
      nullptr, nullptr);
}

void GtkPlatform::apply_color_scheme(GVariant* value) {
  // Read wraps the value once more on some portal versions.
  while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) value = g_variant_get_variant(value);
  if (!value || !g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) return;
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", g_variant_get_uint32(value) == 1,
               nullptr);
}

}  // namespace quelvo::gtk
