/*
 * Table tests for the link policy. is_openable_externally decides which URLs may be handed out of
 * the app. decide_link turns a navigation into follow, open externally or ignore. Only http,
 * https, mailto and tel URLs with a well-formed target pass, and scheme case does not matter. The
 * app's own scheme, file, script and data URLs, spaces, control characters and leading junk are
 * all refused.
 */
#include <gtest/gtest.h>

#include "link_policy.h"

namespace quelvo {
namespace {

TEST(LinkPolicy, WhatMayLeaveTheApp) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://example.org/a?b#c", true},
      {"HTTPS://EXAMPLE.ORG", true},
      {"http://127.0.0.1:8787/", true},
      {"mailto:someone@example.org", true},
      {"tel:+380441234567", true},
      {"file:///etc/passwd", false},
      {"FILE:///home/u/x", false},
      {"javascript:alert(1)", false},
      {"data:text/html,<b>x</b>", false},
      {"ftp://example.org/", false},
      {"smb://host/share", false},
      {"quelvo://app/index.html", false},
      {"https:", false},
      {"https:/x", false},
      {"", false},
      {"no scheme", false},
      {"https://exa mple.org", false},
      {"https://example.org/\n", false},
      {"-https://x", false},
  };
  // A bare https:, https:/x and a scheme preceded by a dash must all be refused.
  for (const auto& c : cases) EXPECT_EQ(is_openable_externally(c.url), c.allowed) << c.url;
}

TEST(LinkPolicy, ClicksOnLinks) {
  struct Case {
    const char* name;
    // LinkClick is built by position: url, whether it targets a new window, then a number that is
    // 1 for the click cases and 0 for reload, script navigation and the empty frame, then ctrl,
    // shift and alt as the case names show.
    LinkClick click;
    LinkAction action;
  } cases[] = {
      {"target _blank https", {"https://example.org", true}, LinkAction::kOpenExternal},
      {"target _blank mailto", {"mailto:a@b.c", true}, LinkAction::kOpenExternal},
      {"target _blank file", {"file:///etc/hosts", true}, LinkAction::kIgnore},
      {"target _blank own page", {"quelvo://app/index.html", true}, LinkAction::kIgnore},
      {"ctrl-click https", {"https://example.org", false, 1, true}, LinkAction::kOpenExternal},
      {"shift-click https", {"https://example.org", false, 1, false, true}, LinkAction::kOpenExternal},
      {"ctrl+alt click is not a new-window click", {"https://example.org", false, 1, true, false, true},
       LinkAction::kIgnore},
      {"ctrl-click file", {"file:///tmp/x", false, 1, true}, LinkAction::kIgnore},
      {"plain click inside the app", {"quelvo://app/#note=1", false, 1}, LinkAction::kFollow},
      {"reload of the app", {"quelvo://app/index.html", false, 0, false, false, false, false, false},
       LinkAction::kFollow},
      {"plain click to the web leaves in the browser", {"https://example.org", false, 1}, LinkAction::kOpenExternal},
      {"script navigation to the web is dropped",
       {"https://example.org", false, 0, false, false, false, false, false}, LinkAction::kIgnore},
      {"plain click on file", {"file:///etc/hosts", false, 1}, LinkAction::kIgnore},
      {"empty frame", {"about:blank", false, 0}, LinkAction::kFollow},
  };
  // An allowed web URL opens externally on a new-window, modifier or plain click, but ctrl with
  // alt and script navigation ignore it. App pages and about:blank are followed, and file URLs are
  // ignored in every case.
  for (const auto& c : cases) EXPECT_EQ(decide_link(c.click), c.action) << c.name;
}

}  // namespace
}  // namespace quelvo
