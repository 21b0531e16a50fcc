// Start-up: services, the compiled context on its own thread, the window,
// the shortcut, the event loop.
#include <pthread.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "assets.h"
#include "bridge.h"
#include "config.h"
#include "hooks/hooks.h"
#include "page_script.h"
#include "permissions.h"
#include "platform/platform.h"
#include "result.h"
#include "updater.h"

namespace {

constexpr int kContextFailure = 101;
constexpr std::size_t kContextStack = 8u << 20;

struct Context {
  const quelvo::Permissions* permissions = nullptr;
  const quelvo::AssetTable* assets = nullptr;
  std::string page_script;
  quelvo::Result<void> built;
};

// The context is large (the whole UI is in the asset table), so it is built
// on a thread of its own with a generous stack while the main thread waits.
quelvo::Result<void> build_context(Context& ctx) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    auto* c = static_cast<Context*>(arg);
    try {
      c->permissions = &quelvo::Permissions::compiled();
      c->assets = &quelvo::compiled_assets();
      if (!c->assets->find("/" + std::string(quelvo::config::kEntryPage))) {
        c->built = quelvo::fail("the asset table holds no entry page");
      }
      c->page_script = quelvo::page_start_script();
    } catch (const std::exception& e) {
      // The standard library's own failures (memory, mostly) end here.
      c->built = quelvo::fail(e.what());
    }
    return nullptr;
  };
  int rc = pthread_create(&thread, &attr, body, &ctx);
  pthread_attr_destroy(&attr);
  if (rc != 0) return quelvo::fail("cannot start the context thread");
  pthread_join(thread, nullptr);
  return ctx.built;
}

std::string self_executable() {
  std::vector<char> buf(PATH_MAX + 1);
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  std::string path(buf.data(), static_cast<std::size_t>(n));
  // After an update the running file has been replaced; start the new one.
  const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
    path.resize(path.size() - deleted.size());
  }
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quelvo;
  std::vector<std::string> original_args(argv, argv + argc);

  auto made = make_platform_app(&argc, &argv);
  if (!made) {
    std::fprintf(stderr, "%s: %s\n", std::string(config::kStartFailure).c_str(), made.error().c_str());
    return 1;
  }
  std::unique_ptr<PlatformApp> platform = std::move(*made);

  // Services, in the order the rest of the app relies on: updater, process,
  // dialog, file system, opener, notification, shortcut. The last five are
  // the platform's and need no set-up before the window exists.
  UpdaterSettings update_settings{
      hooks::update_endpoint().value_or(std::string(config::update_endpoint())),
      hooks::update_public_key().value_or(std::string(config::update_public_key())),
      std::string(config::update_target()),
      std::string(config::kVersion),
      hooks::update_ca_file().value_or(std::string()),
  };
  Updater updater(update_settings);

  Context context;
  if (auto built = build_context(context); !built) {
    std::fprintf(stderr, "cannot build the application context: %s\n", built.error().c_str());
    return kContextFailure;
  }

  Bridge bridge(*platform, *context.permissions, updater, "main");

  if (std::size(config::kWindows) == 0) {
    platform->show_fatal("the configuration holds no window description");
    return 1;
  }
  const auto& desc = config::kWindows[0];
  WindowShape shape;
  shape.label = std::string(desc.label);
  shape.title = std::string(desc.title);
  shape.url = std::string(config::kOrigin) + "/" + std::string(desc.url);
  shape.width = desc.width;
  shape.height = desc.height;
  shape.min_width = desc.min_width;
  shape.min_height = desc.min_height;
  shape.centred = desc.centred;
  shape.decorations = desc.decorations;
  shape.resizable = desc.resizable;
  shape.shadow = desc.shadow;
  for (const char* icon : {"/icon-192.png", "/icon-512.png", "/apple-touch-icon.png"}) {
    if (context.assets->find(icon)) {
      if (auto r = context.assets->serve(icon)) shape.icon_png = std::move(r->body);
      break;
    }
  }

  const AssetTable* assets = context.assets;
  auto created = platform->create_window(
      shape, context.page_script,
      [&bridge](const std::string& message, const Responder& respond) { bridge.dispatch(message, respond); },
      [assets](const std::string& path) -> Result<Resource> {
        auto response = assets->serve(path);
        if (!response) return fail(response.error());
        return Resource{std::move(response->content_type), std::move(response->body)};
      });
  if (!created) {
    std::fprintf(stderr, "%s\n", created.error().c_str());
    platform->show_fatal(std::string(config::kStartFailure));
    return 1;
  }

  // A second instance finds the key taken and runs without it.
  PlatformApp* p = platform.get();
  (void)platform->register_shortcut([p] { p->emit("quick-note", nullptr); });

  hooks::start(*platform);

  bool restart = platform->run();
  // Workers still downloading or installing post to the platform: they end
  // before it goes.
  bridge.shutdown();
  platform.reset();
  if (restart) {
    std::string exe = self_executable();
    std::vector<char*> args;
    for (auto& a : original_args) args.push_back(a.data());
    args.push_back(nullptr);
    if (!exe.empty()) execv(exe.c_str(), args.data());
    std::perror("restart failed");
    return 1;
  }
  return 0;
}
