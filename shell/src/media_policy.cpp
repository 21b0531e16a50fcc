#include "media_policy.h"

#include "link_policy.h"

namespace quelvo {

bool grant_permission(const PermissionAsk& ask) {
  if (ask.kind != PermissionKind::kUserMedia) return false;
  // Anything loaded from elsewhere (it should never be) gets no device.
  if (!is_app_url(ask.page_url)) return false;
  return ask.audio && !ask.video && !ask.display;
}

}  // namespace quelvo
