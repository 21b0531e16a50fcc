// The GTK 3 + WebKitGTK 4.1 backend of the platform interface. One object,
// its work split by concern over the files beside this one:
//   gtk_platform.cpp   main loop, cross-thread posting, scripts into the page
//   window.cpp         the frameless window, its moves, sizes, close protocol, theme
//   web_view.cpp       the web view, the app's scheme, the bridge channel, links, permissions
//   dialogs.cpp        the save dialog and the fatal start-up message
//   notifications.cpp  desktop notifications over the session bus
//   shortcut.cpp       Ctrl+Alt+N: an X11 key grab or the global-shortcuts portal
//   system.cpp         the default handler for addresses, the update installer
// Nothing outside platform/gtk/ sees this header.
#pragma once

#include <gdk/gdk.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#endif

#include <functional>
#include <string>

#include "platform/platform.h"

namespace quelvo::gtk {

// A per-user folder named by the app's identifier under `base`.
std::string user_dir(const char* base);
// The error's message (or `fallback`); frees the error.
std::string take_error(GError* err, const char* fallback);

class GtkPlatform final : public PlatformApp {
 public:
  ~GtkPlatform() override;

  // ---- Platform ----
  void post_to_main(std::function<void()> task) override;
  void emit(const std::string& event, const nlohmann::json& payload) override;
  bool is_maximized() override;
  void minimize() override;
  void toggle_maximize() override;
  void start_dragging() override;
  void raise_main() override;
  void request_close() override;
  void close_ready() override;
  void show_save_dialog(const SaveDialogRequest& request,
                        std::function<void(std::optional<std::string>)> done) override;
  void open_external(const std::string& url, Done done) override;
  void notifications_available(std::function<void(bool)> done) override;
  void notify(const std::string& title, const std::string& body, Done done) override;
  void restart() override;
  Result<void> install_update(const std::string& package_path) override;
  std::string cache_dir() override;
  void evaluate(const std::string& script, std::function<void(Result<std::string>)> done) override;

  // ---- PlatformApp ----
  Result<void> create_window(const WindowShape& shape, const std::string& page_script, Dispatch dispatch,
                             Serve serve) override;
  Result<void> register_shortcut(std::function<void()> on_press) override;
  bool run() override;
  void show_fatal(const std::string& message) override;

 private:
  struct Press {
    bool valid = false;
    guint button = 0;
    gint x_root = 0, y_root = 0;
    guint32 time = 0;
  };

  // gtk_platform.cpp
  void quit();
  GDBusConnection* session_bus();

  // window.cpp
  Result<void> create_main_window(const WindowShape& shape);
  void raise_main_at(guint32 time);
  void follow_system_theme();
  static void apply_color_scheme(GVariant* value);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* e, gpointer self);

  // web_view.cpp
  Result<void> create_web_view(const std::string& page_script);
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                  gpointer);
  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer);

  // shortcut.cpp
#ifdef GDK_WINDOWING_X11
  Result<void> grab_x11_key(GdkDisplay* display);
  static GdkFilterReturn on_x11_event(GdkXEvent* raw, GdkEvent*, gpointer self);
#endif
  Result<void> bind_portal_shortcut();
  void portal_bind(GDBusConnection* bus);
  void shortcut_pressed(guint32 time);

  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  GDBusConnection* session_bus_ = nullptr;
  Dispatch dispatch_;
  Serve serve_;
  std::function<void()> on_shortcut_;
#ifdef GDK_WINDOWING_X11
  KeyCode shortcut_keycode_ = 0;
#endif
  std::string portal_request_path_;
  std::string portal_session_;
  Press last_press_;
  int last_width_ = 0, last_height_ = 0;
  guint close_timer_ = 0;
  bool quitting_ = false;
  bool restart_ = false;
};

}  // namespace quelvo::gtk
