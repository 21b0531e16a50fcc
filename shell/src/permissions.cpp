/*
 * Maps each window label to the set of bridge operations its page may call. compiled() builds the
 * fixed list, and check turns a refusal into the error text the page receives.
 */
#include "permissions.h"

namespace quelvo {

// A function-local static, so the list is built on the first call and the same object is returned
// to every later caller.
const Permissions& Permissions::compiled() {
  static const Permissions list = [] {
    Permissions p;
    // Every operation the bridge offers to `main`. Anything else (opening
    // files, message boxes, reading the disk, shortcuts) stays refused even
    // if the page asks by name.
    for (const char* op : {
             "app.version",
             "window.isMaximized",
             "window.minimize",
             "window.toggleMaximize",
             "window.startDragging",
             "window.close",
             "window.closeReady",
             "dialog.save",
             "fs.writeFile",
             "opener.openUrl",
             "notification.isPermissionGranted",
             "notification.requestPermission",
             "notification.send",
             "process.restart",
             "updater.check",
             "updater.download",
             "updater.install",
         }) {
      p.grant("main", op);
    }
    return p;
  }();
  return list;
}

void Permissions::grant(std::string_view window, std::string_view op) {
  granted_[std::string(window)].insert(std::string(op));
}

// An unknown window and an unknown operation both give false; matching is exact and
// case-sensitive.
bool Permissions::allows(std::string_view window, std::string_view op) const {
  auto it = granted_.find(window);
  return it != granted_.end() && it->second.count(std::string(op)) > 0;
}

Result<void> Permissions::check(std::string_view window, std::string_view op) const {
  if (allows(window, op)) return {};
  return fail("`" + std::string(op) + "` is not allowed for window `" + std::string(window) + "`");
}

}  // namespace quelvo
