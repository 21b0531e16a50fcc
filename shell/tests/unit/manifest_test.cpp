/*
 * Tests parse_update_manifest for the linux-x86_64 target. The entry under platforms is used, a
 * top-level url and signature also work, and each missing or invalid field has its own error text.
 * is_newer is checked against a running 0.24.1.
 */
#include <gtest/gtest.h>

#include "update_manifest.h"

namespace quelvo {
namespace {

// On a parse error this records a test failure and returns an empty manifest, so the test keeps
// running.
UpdateManifest ok(const std::string& json) {
  auto r = parse_update_manifest(json, "linux-x86_64");
  if (!r) {
    ADD_FAILURE() << r.error();
    return {};
  }
  return *r;
}

std::string error(const std::string& json) {
  auto r = parse_update_manifest(json, "linux-x86_64");
  // Returns a marker text, so a manifest that should have been rejected shows up as an unequal
  // error.
  if (r) return "(parsed)";
  return r.error();
}

TEST(UpdateManifest, PlatformsEntryIsPicked) {
  auto m = ok(R"({"version":"0.25.0","notes":"Нове","pub_date":"2026-12-01T10:00:00Z",
    "platforms":{"windows-x86_64":{"url":"https://u.example/w.msi","signature":"W"},
                 "linux-x86_64":{"url":"https://u.example/l.deb","signature":"L"}}})");
  EXPECT_EQ(m.version, "0.25.0");
  EXPECT_EQ(m.notes, "Нове");
  EXPECT_EQ(m.pub_date, "2026-12-01T10:00:00Z");
  // Only the linux-x86_64 entry's url and signature are taken; the other platform is ignored.
  EXPECT_EQ(m.url, "https://u.example/l.deb");
  EXPECT_EQ(m.signature, "L");
}

TEST(UpdateManifest, TopLevelUrlAndSignature) {
  auto m = ok(R"({"version":"v1.0.0","url":"https://u.example/x.deb","signature":"S"})");
  EXPECT_EQ(m.url, "https://u.example/x.deb");
  // A missing notes field reads as empty, and a leading v in the version is accepted.
  EXPECT_EQ(m.notes, "");
}

TEST(UpdateManifest, ErrorTexts) {
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"version":"1.0.0","signature":"S"})", "the `url` field was not set on the updater response"},
      {R"({"version":"1.0.0","url":"https://x/y"})", "the `signature` field was not set on the updater response"},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"signature":"S"}}})",
       "the `url` field was not set on the updater response"},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://x"}}})",
       "the `signature` field was not set on the updater response"},
      {R"({"version":"1.0.0","platforms":{"darwin-aarch64":{"url":"https://x","signature":"S"}}})",
       "the platform `linux-x86_64` was not found on the response `platforms` object"},
      {R"({"url":"https://x","signature":"S"})", "the `version` field was not set on the updater response"},
      {R"({"version":"latest","url":"https://x","signature":"S"})",
       "the `version` field of the updater response is not a version: latest"},
      {R"(not json)", "the update server's answer is not a JSON object"},
      {R"([1,2])", "the update server's answer is not a JSON object"},
  };
  // Each case omits or spoils one field, so each error text is tied to one check.
  for (const auto& c : cases) EXPECT_EQ(error(c.json), c.error) << c.json;
}

TEST(UpdateManifest, NewerThanRunningVersion) {
  struct Case {
    const char* version;
    bool newer;
  } cases[] = {
      {"0.24.1", false}, {"0.24.0", false}, {"0.24.2", true},  {"0.25.0", true},
      {"1.0.0", true},   {"0.3.0", false},  {"0.24.10", true}, {"0.24.2-beta.1", true},
      {"0.24.1-rc.1", false}, {"v0.24.2", true},
  };
  for (const auto& c : cases) {
    UpdateManifest m;
    m.version = c.version;
    // Versions compare by number, so 0.24.10 is newer than 0.24.1 and 0.3.0 is not. A pre-release
    // of a later version counts as newer, one of the running version as older, and a leading v is
    // ignored.
    EXPECT_EQ(is_newer(m, "0.24.1"), c.newer) << c.version;
  }
}

}  // namespace
}  // namespace quelvo
