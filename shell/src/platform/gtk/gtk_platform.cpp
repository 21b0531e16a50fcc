// GTK 3 + WebKitGTK 4.1 backend of the platform interface.
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "config.h"
#include "hooks/hooks.h"
#include "link_policy.h"
#include "page_script.h"
#include "platform/platform.h"

namespace quelvo {

namespace {

constexpr guint kCloseTimeoutMs = 3000;
constexpr int kResizeBorder = 6;

std::string user_dir(const char* base) {
  gchar* p = g_build_filename(base, std::string(config::kIdentifier).c_str(), nullptr);
  std::string out(p);
  g_free(p);
  return out;
}

std::string take_error(GError* err, const char* fallback) {
  std::string out = err && err->message ? err->message : fallback;
  if (err) g_error_free(err);
  return out;
}

class GtkPlatform final : public PlatformApp {
 public:
  ~GtkPlatform() override {
    if (session_bus_) g_object_unref(session_bus_);
  }

  // ---- Platform ----

  void post_to_main(std::function<void()> task) override {
    auto* boxed = new std::function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  void emit(const std::string& event, const nlohmann::json& payload) override {
    if (!view_) return;
    std::string script = emit_script(event, payload.dump());
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  bool is_maximized() override { return window_ && gtk_window_is_maximized(window_); }

  void minimize() override {
    if (window_) gtk_window_iconify(window_);
  }

  void toggle_maximize() override {
    if (!window_) return;
    if (gtk_window_is_maximized(window_)) {
      gtk_window_unmaximize(window_);
    } else {
      gtk_window_maximize(window_);
    }
  }

  void start_dragging() override {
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

  void raise_main() override { raise_main_at(GDK_CURRENT_TIME); }

  void request_close() override {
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

  void close_ready() override {
    // Without a pending close request a stray answer must not end the app.
    if (close_timer_) quit();
  }

  void show_save_dialog(const SaveDialogRequest& request,
                        std::function<void(std::optional<std::string>)> done) override {
    // The shell has no catalogue of its own; the dialog's title follows the
    // system language, its buttons are GTK's.
    const char* lang = g_getenv("LANGUAGE") ? g_getenv("LANGUAGE") : g_getenv("LANG");
    const char* title = lang && g_str_has_prefix(lang, "uk") ? "Зберегти файл" : "Save File";
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(title, window_, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
    // Exports land in Documents unless the page names a folder.
    const gchar* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    gtk_file_chooser_set_current_folder(fc, documents && g_file_test(documents, G_FILE_TEST_IS_DIR)
                                                ? documents
                                                : g_get_home_dir());
    if (!request.default_path.empty()) {
      gchar* base = g_path_get_basename(request.default_path.c_str());
      if (g_path_is_absolute(request.default_path.c_str())) {
        gchar* dir = g_path_get_dirname(request.default_path.c_str());
        gtk_file_chooser_set_current_folder(fc, dir);
        g_free(dir);
      }
      gtk_file_chooser_set_current_name(fc, base);
      g_free(base);
    }
    for (const auto& f : request.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const auto& ext : f.extensions) {
        gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
      }
      gtk_file_chooser_add_filter(fc, filter);
    }
    auto* cb = new std::function<void(std::optional<std::string>)>(std::move(done));
    g_object_set_data_full(G_OBJECT(chooser), "quelvo-done", cb,
                           [](gpointer p) { delete static_cast<std::function<void(std::optional<std::string>)>*>(p); });
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer) {
                       auto* cb = static_cast<std::function<void(std::optional<std::string>)>*>(
                           g_object_get_data(G_OBJECT(dialog), "quelvo-done"));
                       std::optional<std::string> path;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
                         if (name) path = std::string(name);
                         g_free(name);
                       }
                       (*cb)(path);
                       g_object_unref(dialog);
                     }),
                     nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  }

  void open_external(const std::string& url, Done done) override {
    GError* err = nullptr;
    GdkAppLaunchContext* ctx = gdk_display_get_app_launch_context(gdk_display_get_default());
    gboolean ok = g_app_info_launch_default_for_uri(url.c_str(), G_APP_LAUNCH_CONTEXT(ctx), &err);
    g_object_unref(ctx);
    done(ok ? std::string() : "could not open " + url + ": " + take_error(err, "no application handles it"));
  }

  void notifications_available(std::function<void(bool)> done) override {
    GDBusConnection* bus = session_bus();
    if (!bus) return done(false);
    auto* cb = new std::function<void(bool)>(std::move(done));
    g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "GetServerInformation", nullptr,
                           G_VARIANT_TYPE("(ssss)"), G_DBUS_CALL_FLAGS_NONE, 3000, nullptr,
                           +[](GObject* src, GAsyncResult* res, gpointer data) {
                             std::unique_ptr<std::function<void(bool)>> cb(
                                 static_cast<std::function<void(bool)>*>(data));
                             GError* err = nullptr;
                             GVariant* v = g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), res, &err);
                             if (v) g_variant_unref(v);
                             if (err) g_error_free(err);
                             (*cb)(v != nullptr);
                           },
                           cb);
  }

  void notify(const std::string& title, const std::string& body, Done done) override {
    GDBusConnection* bus = session_bus();
    if (!bus) return done("notifications are unavailable: no session bus");
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("quelvo-note"));
    GVariant* args = g_variant_new("(susssasa{sv}i)", std::string(config::kProductName).c_str(), 0u,
                                   "quelvo-note", title.c_str(), body.c_str(), &actions, &hints, -1);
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
                               return (*cb)("");
                             }
                             if (err) g_dbus_error_strip_remote_error(err);
                             (*cb)("could not show the notification: " + take_error(err, "unknown error"));
                           },
                           cb);
  }

  void restart() override {
    restart_ = true;
    quit();
  }

  std::string install_update(const std::string& package_path) override {
    std::string command = hooks::install_command().value_or(std::string(config::update_install_command()));
    gint argc = 0;
    gchar** argv = nullptr;
    GError* err = nullptr;
    if (command.empty() || !g_shell_parse_argv(command.c_str(), &argc, &argv, &err)) {
      return "this build has no update installer: " + take_error(err, "empty command");
    }
    std::vector<std::string> args(argv, argv + argc);
    g_strfreev(argv);
    // Root needs no elevation prompt.
    if (geteuid() == 0 && !args.empty() && args[0] == "pkexec") args.erase(args.begin());
    args.push_back(package_path);
    std::vector<gchar*> cargs;
    for (auto& a : args) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    gchar* out = nullptr;
    gchar* errtext = nullptr;
    gint status = 0;
    if (!g_spawn_sync(nullptr, cargs.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &errtext,
                      &status, &err)) {
      return "the update could not be installed: " + take_error(err, "cannot start the installer");
    }
    std::string tail = errtext ? errtext : "";
    g_free(out);
    g_free(errtext);
    if (!g_spawn_check_wait_status(status, nullptr)) {
      // pkexec answers 126 when the user dismisses the password prompt.
      if (args[0] == "pkexec" && WIFEXITED(status) && WEXITSTATUS(status) == 126) {
        return "installing the update was cancelled";
      }
      if (tail.size() > 400) tail = tail.substr(tail.size() - 400);
      return "the update could not be installed" + (tail.empty() ? std::string() : ": " + tail);
    }
    return {};
  }

  std::string cache_dir() override { return user_dir(g_get_user_cache_dir()) + "/updates"; }

  void evaluate(const std::string& script, std::function<void(bool, std::string)> done) override {
    if (!view_) return done(false, "no web view");
    std::string body = "const __quelvoResult = await (async () => {\n" + script +
                       "\n})();\nreturn JSON.stringify(__quelvoResult === undefined ? null : __quelvoResult);";
    auto* cb = new std::function<void(bool, std::string)>(std::move(done));
    webkit_web_view_call_async_javascript_function(
        view_, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* src, GAsyncResult* res, gpointer data) {
          std::unique_ptr<std::function<void(bool, std::string)>> cb(
              static_cast<std::function<void(bool, std::string)>*>(data));
          GError* err = nullptr;
          JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &err);
          if (!v) return (*cb)(false, take_error(err, "script failed"));
          std::string out;
          if (jsc_value_is_string(v)) {
            gchar* s = jsc_value_to_string(v);
            out = s;
            g_free(s);
          } else {
            out = "null";
          }
          g_object_unref(v);
          (*cb)(true, out);
        },
        cb);
  }

  // ---- PlatformApp ----

  bool create_window(const WindowShape& shape, const std::string& page_script, Dispatch dispatch, Serve serve,
                     std::string* error) override {
    dispatch_ = std::move(dispatch);
    serve_ = std::move(serve);

    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", user_dir(g_get_user_data_dir()).c_str(), "base-cache-directory",
        user_dir(g_get_user_cache_dir()).c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    if (!context_) {
      *error = "the web view context cannot be created";
      return false;
    }
    const std::string scheme(config::kScheme);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    webkit_web_context_register_uri_scheme(context_, scheme.c_str(), &GtkPlatform::on_scheme_request, this,
                                           nullptr);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* script =
        webkit_user_script_new(page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    g_signal_connect(content, (std::string("script-message-with-reply-received::") + kBridgeChannel).c_str(),
                     G_CALLBACK(&GtkPlatform::on_bridge_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeChannel, nullptr);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, hooks::verbose_console());

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                         content, "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    if (!view_) {
      *error = "the web view cannot be created";
      return false;
    }
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkPlatform::on_decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                       return nullptr;  // the page never opens windows of its own
                     }),
                     nullptr);
    g_signal_connect(view_, "context-menu", G_CALLBACK(&GtkPlatform::on_context_menu), nullptr);
    g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer self) {
                       if (e == WEBKIT_LOAD_FINISHED) hooks::page_loaded(*static_cast<GtkPlatform*>(self));
                     }),
                     this);
    g_signal_connect(view_, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer self) {
                       auto* me = static_cast<GtkPlatform*>(self);
                       // Nobody is left to answer a close request.
                       if (me->close_timer_) return me->quit();
                       // Otherwise bring the page back rather than leave a
                       // blank window; the data is in the storage already.
                       webkit_web_view_reload(view);
                     }),
                     this);
    g_signal_connect(view_, "button-press-event", G_CALLBACK(&GtkPlatform::on_button_press), this);

    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!win) {
      *error = "the window cannot be created";
      return false;
    }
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
            css, ".quelvo-empty-titlebar { min-height: 0; padding: 0; margin: 0; border: 0; background: none; }",
            -1, nullptr);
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
    g_signal_connect(win, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEventConfigure* e, gpointer self) -> gboolean {
                       auto* me = static_cast<GtkPlatform*>(self);
                       if (e->width != me->last_width_ || e->height != me->last_height_) {
                         me->last_width_ = e->width;
                         me->last_height_ = e->height;
                         me->emit("window:resized", nullptr);
                       }
                       return FALSE;
                     }),
                     this);
    g_signal_connect(win, "window-state-event", G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer self) -> gboolean {
                       // Maximising does not always change the size the page
                       // sees first; the title bar still has to learn of it.
                       if (e->changed_mask & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) {
                         static_cast<GtkPlatform*>(self)->emit("window:resized", nullptr);
                       }
                       return FALSE;
                     }),
                     this);

    follow_system_theme();
    webkit_web_view_load_uri(view_, shape.url.c_str());
    gtk_widget_show_all(win);
    gtk_window_present(window_);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    return true;
  }

  bool register_shortcut(std::function<void()> on_press) override {
    on_shortcut_ = std::move(on_press);
    GdkDisplay* display = gdk_display_get_default();
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(display)) return grab_x11_key(display);
#endif
    return bind_portal_shortcut();
  }

  bool run() override {
    gtk_main();
    return restart_;
  }

  void show_fatal(const std::string& message) override {
    std::fprintf(stderr, "%s\n", message.c_str());
    if (!gdk_display_get_default()) return;
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE,
                                               "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), std::string(config::kProductName).c_str());
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
  }

 private:
  struct Press {
    bool valid = false;
    guint button = 0;
    gint x_root = 0, y_root = 0;
    guint32 time = 0;
  };

  void quit() {
    if (quitting_) return;
    quitting_ = true;
    if (close_timer_) {
      g_source_remove(close_timer_);
      close_timer_ = 0;
    }
    if (window_) {
      gtk_widget_destroy(GTK_WIDGET(window_));
    } else {
      gtk_main_quit();
    }
  }

  void raise_main_at(guint32 time) {
    if (!window_) return;
    gtk_window_deiconify(window_);
    gtk_widget_show(GTK_WIDGET(window_));
    gtk_window_present_with_time(window_, time);
    if (view_) gtk_widget_grab_focus(GTK_WIDGET(view_));
  }

  GDBusConnection* session_bus() {
    if (!session_bus_) session_bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    return session_bus_;
  }

  // The dark or light preference of the desktop, read from the settings
  // portal and followed while the app runs.
  void follow_system_theme() {
    GDBusConnection* bus = session_bus();
    if (!bus) return;
    g_dbus_connection_call(
        bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
        "Read", g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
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

  static void apply_color_scheme(GVariant* value) {
    // Read wraps the value once more on some portal versions.
    while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) value = g_variant_get_variant(value);
    if (!value || !g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) return;
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", g_variant_get_uint32(value) == 1,
                 nullptr);
  }

#ifdef GDK_WINDOWING_X11
  bool grab_x11_key(GdkDisplay* display) {
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    Window root = DefaultRootWindow(x);
    shortcut_keycode_ = XKeysymToKeycode(x, XK_n);
    if (!shortcut_keycode_) return false;
    // The grab must hold whatever the state of Caps Lock and Num Lock.
    const unsigned locks[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
    gdk_x11_display_error_trap_push(display);
    for (unsigned lock : locks) {
      XGrabKey(x, shortcut_keycode_, ControlMask | Mod1Mask | lock, root, False, GrabModeAsync, GrabModeAsync);
    }
    XSync(x, False);
    if (gdk_x11_display_error_trap_pop(display) != 0) {
      // Another program holds the key: undo the part we may have got.
      gdk_x11_display_error_trap_push(display);
      for (unsigned lock : locks) XUngrabKey(x, shortcut_keycode_, ControlMask | Mod1Mask | lock, root);
      XSync(x, False);
      gdk_x11_display_error_trap_pop_ignored(display);
      return false;
    }
    gdk_window_add_filter(gdk_get_default_root_window(), &GtkPlatform::on_x11_event, this);
    return true;
  }

  static GdkFilterReturn on_x11_event(GdkXEvent* raw, GdkEvent*, gpointer self) {
    auto* me = static_cast<GtkPlatform*>(self);
    auto* xev = static_cast<XEvent*>(raw);
    if (xev->type != KeyPress && xev->type != KeyRelease) return GDK_FILTER_CONTINUE;
    if (xev->xkey.keycode != me->shortcut_keycode_) return GDK_FILTER_CONTINUE;
    unsigned mods = xev->xkey.state & (ControlMask | Mod1Mask | ShiftMask | Mod4Mask);
    if (mods != (ControlMask | Mod1Mask)) return GDK_FILTER_CONTINUE;
    if (xev->type == KeyPress) {
      me->raise_main_at(static_cast<guint32>(xev->xkey.time));
      if (me->on_shortcut_) me->on_shortcut_();
    }
    return GDK_FILTER_REMOVE;
  }
#endif

  // Wayland has no key grabs; the global-shortcuts portal binds the key for
  // us where the desktop offers it. Any failure leaves the app without it.
  bool bind_portal_shortcut() {
    GDBusConnection* bus = session_bus();
    if (!bus) return false;
    const gchar* unique = g_dbus_connection_get_unique_name(bus);
    if (!unique) return false;
    std::string sender(unique + 1);
    for (char& c : sender) {
      if (c == '.') c = '_';
    }
    portal_request_path_ = "/org/freedesktop/portal/desktop/request/" + sender + "/quelvo_session";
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
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string("quelvo_session"));
    g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string("quelvo"));
    g_dbus_connection_call(bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                           "org.freedesktop.portal.GlobalShortcuts", "CreateSession",
                           g_variant_new("(a{sv})", &options), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                           +[](GObject* src, GAsyncResult* res, gpointer) {
                             GVariant* v = g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), res, nullptr);
                             if (v) g_variant_unref(v);
                           },
                           nullptr);
    return true;
  }

  void portal_bind(GDBusConnection* bus) {
    g_dbus_connection_signal_subscribe(
        bus, "org.freedesktop.portal.Desktop", "org.freedesktop.portal.GlobalShortcuts", "Activated",
        "/org/freedesktop/portal/desktop", portal_session_.c_str(), G_DBUS_SIGNAL_FLAGS_MATCH_ARG0_PATH,
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
            gpointer self) {
          auto* me = static_cast<GtkPlatform*>(self);
          const gchar* id = nullptr;
          g_variant_get_child(params, 1, "&s", &id);
          if (g_strcmp0(id, "quick-note") != 0) return;
          me->raise_main_at(GDK_CURRENT_TIME);
          if (me->on_shortcut_) me->on_shortcut_();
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

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
    auto* me = static_cast<GtkPlatform*>(self);
    const gchar* uri = webkit_uri_scheme_request_get_uri(request);
    if (!is_app_url(uri ? uri : "")) {
      GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host");
      webkit_uri_scheme_request_finish_error(request, err);
      g_error_free(err);
      return;
    }
    const gchar* path = webkit_uri_scheme_request_get_path(request);
    std::string content_type, body;
    if (!me->serve_(path ? path : "/", &content_type, &body)) {
      GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
      webkit_uri_scheme_request_finish_error(request, err);
      g_error_free(err);
      return;
    }
    auto* owned = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    gsize size = g_bytes_get_size(bytes);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  static gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self) {
    auto* me = static_cast<GtkPlatform*>(self);
    webkit_script_message_reply_ref(reply);
    auto finish_error = [reply](const std::string& msg) {
      webkit_script_message_reply_return_error_message(reply, msg.c_str());
      webkit_script_message_reply_unref(reply);
    };
    // Only the app's own page speaks to the shell.
    const gchar* uri = me->view_ ? webkit_web_view_get_uri(me->view_) : nullptr;
    if (!uri || !is_app_url(uri)) {
      finish_error("the shell bridge is only available to the app's own page");
      return TRUE;
    }
    if (!jsc_value_is_string(value)) {
      finish_error("malformed bridge call");
      return TRUE;
    }
    gchar* text = jsc_value_to_string(value);
    std::string message(text);
    g_free(text);
    JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    auto state = std::make_shared<bool>(false);  // answered yet
    Responder respond{
        [reply, js, state](const nlohmann::json& result) {
          if (*state) return;
          *state = true;
          JSCValue* v = jsc_value_new_string(js, result.dump().c_str());
          webkit_script_message_reply_return_value(reply, v);
          g_object_unref(v);
          webkit_script_message_reply_unref(reply);
          g_object_unref(js);
        },
        [reply, js, state](const std::string& error) {
          if (*state) return;
          *state = true;
          webkit_script_message_reply_return_error_message(reply, error.c_str());
          webkit_script_message_reply_unref(reply);
          g_object_unref(js);
        }};
    me->dispatch_(message, respond);
    return TRUE;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self) {
    auto* me = static_cast<GtkPlatform*>(self);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    LinkClick click;
    click.url = webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
    click.new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    click.button = static_cast<int>(webkit_navigation_action_get_mouse_button(action));
    guint mods = webkit_navigation_action_get_modifiers(action);
    click.ctrl = mods & GDK_CONTROL_MASK;
    click.shift = mods & GDK_SHIFT_MASK;
    click.alt = mods & GDK_MOD1_MASK;
    click.meta = mods & (GDK_META_MASK | GDK_SUPER_MASK);
    click.user_gesture = webkit_navigation_action_is_user_gesture(action);
    // Reloads and history moves of the app's own page are ordinary.
    if (!click.new_window && webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
      click.button = 0;
      click.ctrl = click.shift = false;
    }
    switch (decide_link(click)) {
      case LinkAction::kFollow:
        webkit_policy_decision_use(decision);
        break;
      case LinkAction::kOpenExternal:
        webkit_policy_decision_ignore(decision);
        me->open_external(click.url, [](std::string err) {
          if (!err.empty()) std::fprintf(stderr, "%s\n", err.c_str());
        });
        break;
      case LinkAction::kIgnore:
        webkit_policy_decision_ignore(decision);
        break;
    }
    return TRUE;
  }

  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                  gpointer) {
    // Navigation entries would take the user out of the app or open windows
    // the app never shows; editing entries stay.
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* l = items; l; l = l->next) {
      auto* item = static_cast<WebKitContextMenuItem*>(l->data);
      switch (webkit_context_menu_item_get_stock_action(item)) {
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
        case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
        case WEBKIT_CONTEXT_MENU_ACTION_STOP:
        case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
          webkit_context_menu_remove(menu, item);
          break;
        default:
          break;
      }
    }
    g_list_free(items);
    return webkit_context_menu_get_n_items(menu) == 0;  // nothing left: no menu
  }

  static gboolean on_button_press(GtkWidget*, GdkEventButton* e, gpointer self) {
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

  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  GDBusConnection* session_bus_ = nullptr;
  Dispatch dispatch_;
  Serve serve_;
  std::function<void()> on_shortcut_;
  KeyCode shortcut_keycode_ = 0;
  std::string portal_request_path_;
  std::string portal_session_;
  Press last_press_;
  int last_width_ = 0, last_height_ = 0;
  guint close_timer_ = 0;
  bool quitting_ = false;
  bool restart_ = false;
};

}  // namespace

std::unique_ptr<PlatformApp> make_platform_app(int* argc, char*** argv, std::string* error) {
  if (!gtk_init_check(argc, argv)) {
    *error = "cannot open the display";
    return nullptr;
  }
  return std::make_unique<GtkPlatform>();
}

}  // namespace quelvo
