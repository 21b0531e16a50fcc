// The backend's core: start-up, the main loop and quitting, posting from
// other threads, and scripts run in the page.
#include "platform/gtk/gtk_platform.h"

#include <memory>

#include "config.h"
#include "page_script.h"

namespace quelvo {

namespace gtk {

// For example, base "/home/u/.cache" gives "/home/u/.cache/<identifier>"; the folder is not
// created.
std::string user_dir(const char* base) {
  gchar* p = g_build_filename(base, std::string(config::kIdentifier).c_str(), nullptr);
  std::string out(p);
  g_free(p);
  return out;
}

// Takes ownership of err: the caller must not use or free it afterwards.
std::string take_error(GError* err, const char* fallback) {
  std::string out = err && err->message ? err->message : fallback;
  if (err) g_error_free(err);
  return out;
}

GtkPlatform::~GtkPlatform() {
  if (session_bus_) g_object_unref(session_bus_);
}

// Callable from any thread. The task runs once from an idle source on the GTK main loop, and the
// destroy notify frees it.
void GtkPlatform::post_to_main(std::function<void()> task) {
  auto* boxed = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Nothing is awaited, and before the web view exists the event is dropped.
void GtkPlatform::emit(const std::string& event, const nlohmann::json& payload) {
  if (!view_) return;
  std::string script = emit_script(event, payload.dump());
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// The script becomes the body of an async function, so it may await and return. Its result comes
// back as JSON text, with undefined turned into "null". done runs in every case.
void GtkPlatform::evaluate(const std::string& script, std::function<void(Result<std::string>)> done) {
  if (!view_) return done(fail("no web view"));
  std::string body = "const __quelvoResult = await (async () => {\n" + script +
                     "\n})();\nreturn JSON.stringify(__quelvoResult === undefined ? null : __quelvoResult);";
  using Callback = std::function<void(Result<std::string>)>;
  auto* cb = new Callback(std::move(done));
  webkit_web_view_call_async_javascript_function(
      view_, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* src, GAsyncResult* res, gpointer data) {
        std::unique_ptr<Callback> cb(static_cast<Callback*>(data));
        GError* err = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &err);
        if (!v) return (*cb)(fail(take_error(err, "script failed")));
        std::string out;
        if (jsc_value_is_string(v)) {
          gchar* s = jsc_value_to_string(v);
          out = s;
          g_free(s);
        } else {
          // When JSON.stringify yields no string, for example for a function, the result reads as
          // null.
          out = "null";
        }
        g_object_unref(v);
        (*cb)(std::move(out));
      },
      cb);
}

// run() returns this flag once the loop ends, so main can start the executable again.
void GtkPlatform::restart() {
  restart_ = true;
  quit();
}

bool GtkPlatform::run() {
  gtk_main();
  return restart_;
}

// Runs at most once. A pending close timer is removed first.
void GtkPlatform::quit() {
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

// Connected lazily and cached; on failure it returns null and tries again on the next call.
GDBusConnection* GtkPlatform::session_bus() {
  if (!session_bus_) session_bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  return session_bus_;
}

}  // namespace gtk

// gtk_init_check may remove the GTK options it recognises from argc and argv.
Result<std::unique_ptr<PlatformApp>> make_platform_app(int* argc, char*** argv) {
  if (!gtk_init_check(argc, argv)) return fail("cannot open the display");
  return std::unique_ptr<PlatformApp>(std::make_unique<gtk::GtkPlatform>());
}

}  // namespace quelvo
