/*
 * Inert hooks for the normal build: both callbacks do nothing, every override returns no value and
 * both flags are false, so callers keep their configured defaults.
 */
#include "hooks/hooks.h"

namespace quelvo::hooks {

void start(Platform&) {}
void page_loaded(Platform&) {}
std::optional<std::string> update_endpoint() { return std::nullopt; }
std::optional<std::string> update_ca_file() { return std::nullopt; }
std::optional<std::string> update_public_key() { return std::nullopt; }
std::optional<std::string> install_command() { return std::nullopt; }
bool verbose_console() { return false; }
bool mock_capture_devices() { return false; }

}  // namespace quelvo::hooks
