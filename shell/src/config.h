// The shell's configuration is compiled in: nothing here is read from a file
// at run time, so a user cannot point the app at another update server or
// widen what the page may do by editing a file.
#pragma once

#include <string_view>

namespace quelvo::config {

inline constexpr std::string_view kProductName = "Quelvo Note";
inline constexpr std::string_view kVersion = QUELVO_SHELL_VERSION;  // from project() in CMakeLists.txt
inline constexpr std::string_view kIdentifier = "app.tavlet.desktop";
inline constexpr std::string_view kEntryPage = "index.html";

// The custom scheme and host the page is served from; the page's storage and
// every other origin-scoped state hang off this origin.
inline constexpr std::string_view kScheme = "quelvo";
inline constexpr std::string_view kHost = "app";
inline constexpr std::string_view kOrigin = "quelvo://app";

// Fatal text when the window cannot be created.
inline constexpr std::string_view kStartFailure = "не вдалося запустити Quelvo Note";

struct WindowDescription {
  std::string_view label;
  std::string_view title;
  std::string_view url;
  int width;
  int height;
  int min_width;
  int min_height;
  bool centred;
  bool decorations;
  bool resizable;
  bool shadow;
};

inline constexpr WindowDescription kWindows[] = {
    {"main", kProductName, kEntryPage, 1180, 780, 520, 480, true, false, true, true},
};

// Update settings come from the build (see CMakeLists.txt): the endpoint and
// the public key are release settings, never constants in the source.
std::string_view update_endpoint();
std::string_view update_public_key();
std::string_view update_install_command();
// Target key looked up in a manifest's `platforms` object.
std::string_view update_target();

}  // namespace quelvo::config
