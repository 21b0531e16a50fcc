// What the shell hands to the rest of the system: addresses to the default
// handler, and verified update packages to the package installer.
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "config.h"
#include "hooks/hooks.h"
#include "platform/gtk/gtk_platform.h"

namespace quelvo::gtk {

// The GDK launch context passes the display to the launched handler; done gets an empty Result, or
// a message carrying the GError text.
void GtkPlatform::open_external(const std::string& url, Done done) {
  GError* err = nullptr;
  GdkAppLaunchContext* ctx = gdk_display_get_app_launch_context(gdk_display_get_default());
  gboolean ok = g_app_info_launch_default_for_uri(url.c_str(), G_APP_LAUNCH_CONTEXT(ctx), &err);
  g_object_unref(ctx);
  if (ok) return done({});
  done(fail("could not open " + url + ": " + take_error(err, "no application handles it")));
}

Result<void> GtkPlatform::install_update(const std::string& package_path) {
  // A command given through hooks takes precedence over the one configured in the build.
  std::string command = hooks::install_command().value_or(std::string(config::update_install_command()));
  gint argc = 0;
  gchar** argv = nullptr;
  GError* err = nullptr;
  // g_shell_parse_argv splits the command with shell quoting rules, but no shell is run. When the
  // command is empty the parse is skipped, so err stays null.
  if (command.empty() || !g_shell_parse_argv(command.c_str(), &argc, &argv, &err)) {
    return fail("this build has no update installer: " + take_error(err, "empty command"));
  }
  std::vector<std::string> args(argv, argv + argc);
  g_strfreev(argv);
  // Root needs no elevation prompt.
  if (geteuid() == 0 && !args.empty() && args[0] == "pkexec") args.erase(args.begin());
  // The package path is appended as its own argv entry and never passes through a shell.
  args.push_back(package_path);
  std::vector<gchar*> cargs;
  for (auto& a : args) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  gchar* out = nullptr;
  gchar* errtext = nullptr;
  gint status = 0;
  // Blocks until the installer exits; its output is captured and discarded, while its error text
  // is kept for the message.
  if (!g_spawn_sync(nullptr, cargs.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &errtext, &status,
                    &err)) {
    return fail("the update could not be installed: " + take_error(err, "cannot start the installer"));
  }
  std::string tail = errtext ? errtext : "";
  g_free(out);
  g_free(errtext);
  if (!g_spawn_check_wait_status(status, nullptr)) {
    // pkexec answers 126 when the user dismisses the password prompt.
    if (args[0] == "pkexec" && WIFEXITED(status) && WEXITSTATUS(status) == 126) {
      return fail("installing the update was cancelled");
    }
    // Only the last 400 bytes of the installer's error text reach the message.
    if (tail.size() > 400) tail = tail.substr(tail.size() - 400);
    return fail("the update could not be installed" + (tail.empty() ? std::string() : ": " + tail));
  }
  return {};
}

// Downloaded updates live in an "updates" directory under user_dir of the XDG cache directory.
std::string GtkPlatform::cache_dir() { return user_dir(g_get_user_cache_dir()) + "/updates"; }

}  // namespace quelvo::gtk
