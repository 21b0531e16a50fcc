// Test-only hooks. The normal executable links hooks_off.cpp, where every
// hook does nothing; only the test executable links hooks_on.cpp. Nothing in
// a normal run can reach them.
#pragma once

#include <optional>
#include <string>

namespace quelvo {
class Platform;
}

namespace quelvo::hooks {

// Called once the window exists.
void start(Platform& platform);
// Called after every finished page load.
void page_loaded(Platform& platform);

std::optional<std::string> update_endpoint();
std::optional<std::string> update_ca_file();
std::optional<std::string> update_public_key();
std::optional<std::string> install_command();
bool verbose_console();
// Stand-in microphones and cameras, so that permission answers can be tested without hardware.
bool mock_capture_devices();

}  // namespace quelvo::hooks
