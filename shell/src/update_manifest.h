// The update manifest served at the update endpoint, and version ordering.
#pragma once

#include <string>
#include <string_view>

#include "result.h"

namespace quelvo {

struct Version {
  int major = 0, minor = 0, patch = 0;
  std::string pre;  // pre-release label; empty for a release
};

Result<Version> parse_version(std::string_view text);
// <0, 0, >0 like strcmp; a pre-release sorts before its release.
int compare_versions(const Version& a, const Version& b);

struct UpdateManifest {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::string url;
  std::string signature;
};

// Parses the manifest and picks the entry for `target`; a failure's text is
// shown to the user.
Result<UpdateManifest> parse_update_manifest(std::string_view json, std::string_view target);

// True when the manifest names a version newer than `current`.
bool is_newer(const UpdateManifest& m, std::string_view current);

}  // namespace quelvo
