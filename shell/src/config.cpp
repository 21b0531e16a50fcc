/*
 * Exposes the update settings fixed by the build as string views, each taken from a macro at
 * compile time.
 */
#include "config.h"

#include "config_build.h"

namespace quelvo::config {

std::string_view update_endpoint() { return QUELVO_UPDATE_ENDPOINT; }
std::string_view update_public_key() { return QUELVO_UPDATER_PUBKEY; }
std::string_view update_install_command() { return QUELVO_UPDATE_INSTALL_COMMAND; }
std::string_view update_target() { return QUELVO_UPDATE_TARGET; }

}  // namespace quelvo::config
