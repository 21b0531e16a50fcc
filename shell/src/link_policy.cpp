#include "link_policy.h"

#include <cctype>

#include "config.h"

namespace quelvo {

std::string url_scheme(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
    if (!ok) return {};
    scheme.push_back(static_cast<char>(std::tolower(c)));
  }
  return scheme;
}

bool is_openable_externally(std::string_view url) {
  // Control characters and spaces would be read differently by different
  // handlers; such an address is not a link a user clicked.
  for (unsigned char c : url) {
    if (c < 0x21 || c == 0x7f) return false;
  }
  std::string scheme = url_scheme(url);
  if (scheme == "http" || scheme == "https") {
    // A web address must name a host.
    return url.substr(scheme.size()).rfind("://", 0) == 0 && url.size() > scheme.size() + 3;
  }
  return scheme == "mailto" || scheme == "tel";
}

bool is_app_url(std::string_view url) {
  std::string prefix = std::string(config::kOrigin) + "/";
  if (url.size() < prefix.size()) return url == config::kOrigin;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
  }
  return true;
}

LinkAction decide_link(const LinkClick& click) {
  bool asks_new_window =
      click.new_window || (click.button == 1 && (click.ctrl || click.shift) && !click.alt && !click.meta);
  if (asks_new_window) {
    return is_openable_externally(click.url) ? LinkAction::kOpenExternal : LinkAction::kIgnore;
  }
  if (!click.main_frame) return LinkAction::kFollow;
  if (is_app_url(click.url)) return LinkAction::kFollow;
  // Frames the page builds itself (a print or preview frame) start empty.
  if (click.url == "about:blank" || click.url == "about:srcdoc") return LinkAction::kFollow;
  // The app's own page must never be replaced by a foreign one: it holds the
  // bridge and the user's unsaved state. A followed link to the web opens in
  // the browser instead, anything else is dropped.
  if (click.user_gesture && click.button == 1 && !click.alt && !click.meta &&
      is_openable_externally(click.url)) {
    return LinkAction::kOpenExternal;
  }
  return LinkAction::kIgnore;
}

}  // namespace quelvo
