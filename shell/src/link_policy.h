// Which addresses may leave the app for the system's default handler, and
// what a click on a link in the page does.
#pragma once

#include <string>
#include <string_view>

namespace quelvo {

// Lower-case scheme of an absolute address, or empty when there is none.
std::string url_scheme(std::string_view url);

// http:, https:, mailto: and tel: only; file: and everything else never reach
// the system handler.
bool is_openable_externally(std::string_view url);

// True when the address belongs to the app's own origin.
bool is_app_url(std::string_view url);

struct LinkClick {
  std::string url;
  bool new_window = false;  // target _blank, window.open
  int button = 1;           // 1 = main button, 0 = none (script)
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool meta = false;
  bool user_gesture = true;
  bool main_frame = true;
};

enum class LinkAction {
  kFollow,        // let the web view load it
  kOpenExternal,  // hand it to the default handler, stay where we are
  kIgnore,        // do nothing at all
};

LinkAction decide_link(const LinkClick& click);

}  // namespace quelvo
