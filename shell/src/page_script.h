#pragma once

#include <string>

namespace quelvo {

// The name of the script message channel the bridge object posts to.
inline constexpr const char* kBridgeChannel = "quelvo";

// Runs before any script of every page load: defines window.quelvoShell and
// clears service workers and caches left over from an earlier build.
std::string page_start_script();

// The script that delivers one event to the page's listeners.
std::string emit_script(const std::string& event, const std::string& payload_json);

}  // namespace quelvo
