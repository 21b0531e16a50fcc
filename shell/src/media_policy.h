// What the page may be granted when it asks the web view for a device or a
// capability. The app records voice notes, so its own page gets the
// microphone; cameras, screens and every other request are refused.
#pragma once

#include <string_view>

namespace quelvo {

enum class PermissionKind {
  kUserMedia,  // getUserMedia: microphone, camera, screen
  kOther,      // notifications, location, pointer lock, clipboard, ...
};

struct PermissionAsk {
  PermissionKind kind = PermissionKind::kOther;
  bool audio = false;
  bool video = false;
  bool display = false;
  std::string_view page_url;  // the address the view shows when it asks
};

// True only for a request of the app's own page for the microphone alone.
bool grant_permission(const PermissionAsk& ask);

}  // namespace quelvo
