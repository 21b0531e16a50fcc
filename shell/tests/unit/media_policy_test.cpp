/*
 * Checks grant_permission, which grants only a user-media request for the microphone alone from a
 * URL on the app's own origin. Camera, screen capture, any mix of these, no device, another
 * origin, an empty URL and any other kind of permission are all refused.
 */
#include <gtest/gtest.h>

#include <string>

#include "config.h"
#include "media_policy.h"

namespace quelvo {
namespace {

TEST(MediaPolicy, OnlyTheMicrophoneOfTheAppsOwnPage) {
  // The app page is the configured origin with /index.html appended.
  const std::string app = std::string(config::kOrigin) + "/index.html";
  struct Case {
    PermissionKind kind;
    bool audio, video, display;
    std::string url;
    bool granted;
  } cases[] = {
      {PermissionKind::kUserMedia, true, false, false, app, true},
      {PermissionKind::kUserMedia, true, true, false, app, false},   // microphone and camera together
      {PermissionKind::kUserMedia, false, true, false, app, false},  // camera
      {PermissionKind::kUserMedia, true, false, true, app, false},   // screen with its sound
      {PermissionKind::kUserMedia, false, false, true, app, false},  // screen
      {PermissionKind::kUserMedia, false, false, false, app, false},
      {PermissionKind::kUserMedia, true, false, false, "https://example.org/", false},
      {PermissionKind::kUserMedia, true, false, false, "", false},
      {PermissionKind::kOther, true, false, false, app, false},  // notifications, location, ...
  };
  for (const auto& c : cases) {
    PermissionAsk ask{c.kind, c.audio, c.video, c.display, c.url};
    // The message names every flag, so a failing case can be told apart from the others.
    EXPECT_EQ(grant_permission(ask), c.granted) << c.url << " audio=" << c.audio << " video=" << c.video << " display=" << c.display;
  }
}

}  // namespace
}  // namespace quelvo
