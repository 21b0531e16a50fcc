// Share links: a read-only snapshot of one note, with its pictures, that
// anyone holding the link may read without signing in. A note has at most one;
// renewing it keeps the link people already hold and replaces what they see.
#include <set>

#include "api_common.h"
#include "crypto.h"

namespace quelvo {

using namespace api;

namespace {

constexpr size_t kShareTokenBytes = 24;  // 192 random bits
constexpr size_t kMaxSharePictures = 20;
constexpr int64_t kDayMs = 24ll * 3600 * 1000;
constexpr int64_t kMaxTtlDays = 3650;
// An expired link answers "expired" for a while before it is forgotten.
constexpr int64_t kKeepExpiredMs = 30 * kDayMs;

bool pictureIdChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The distinct pictures the text shows, `(tv:` + id + `)`, in order of first
// appearance.
std::vector<std::string> pictureIds(const std::string &text) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  size_t at = 0;
  while ((at = text.find("(tv:", at)) != std::string::npos) {
    size_t start = at + 4, end = start;
    while (end < text.size() && pictureIdChar(text[end])) ++end;
    size_t len = end - start;
    if (end < text.size() && text[end] == ')' && len >= 6 && len <= 64) {
      std::string id = text.substr(start, len);
      if (seen.insert(id).second) out.push_back(id);
    }
    at = start;
  }
  return out;
}

// Only types a page can show as a picture from a data address, and none that
// carries script (SVG).
bool shareMime(const std::string &m) {
  return m == "image/png" || m == "image/jpeg" || m == "image/webp" || m == "image/gif";
}

std::string normalMime(std::string m) {
  for (auto &ch : m) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  size_t semi = m.find(';');
  if (semi != std::string::npos) m = m.substr(0, semi);
  while (!m.empty() && m.back() == ' ') m.pop_back();
  return m;
}

std::string shareToken(const json &b) {
  auto token = optString(b, "token", 200);
  if (!token || token->empty()) throw ApiError{400, msg::linkInvalid};
  return *token;
}

json expiresJson(const std::optional<int64_t> &e) { return e ? json(*e) : json(nullptr); }

}  // namespace

Reply Service::shareCreate(Call &call) {
  Storage &db = call.db;
  const std::string &pid = call.who->profileId;
  const json &b = call.body;
  auto noteId = optString(b, "noteId", kMaxIdLen);
  if (!noteId || !validRecordId(*noteId)) throw ApiError{400, msg::noNote};
  auto text = optString(b, "text", SIZE_MAX);
  auto titleIn = optString(b, "title", SIZE_MAX);
  if (!text) throw ApiError{400, msg::badRequest};
  std::string title = cutUtf8(titleIn.value_or(""), 4096);
  std::optional<int64_t> ttlDays;
  if (b.contains("ttlDays") && !b["ttlDays"].is_null()) {
    ttlDays = asInt(b["ttlDays"]);
    if (!ttlDays || *ttlDays < 1 || *ttlDays > kMaxTtlDays || !b["ttlDays"].is_number_integer())
      throw ApiError{400, msg::badRequest};
  }
  const int64_t size = static_cast<int64_t>(text->size() + title.size());
  if (size > cfg_.limits.noteBytes) throw ApiError{413, msg::badRequest};
  const int64_t now = nowMs();
  Storage::Share share;
  inTransaction(db.conn(), true, [&] {
    // Two creations for one note at once (a double click) take turns rather
    // than both inserting its one share.
    if (!db.lockProfileClock(pid)) throw ApiError{404, msg::profileNotFound};
    db.dropSharesExpiredBefore(now - kKeepExpiredMs);
    auto old = db.shareOfNote(pid, *noteId);
    int64_t extra = size - (old ? static_cast<int64_t>(old->title.size() + old->text.size()) : 0);
    std::string full = quotaProblem(db, pid, std::max<int64_t>(extra, 0), 0);
    if (!full.empty()) throw ApiError{413, full};
    // A live link stays the same link; an expired one is not brought back.
    bool keep = old && (!old->expires || *old->expires > now);
    share.token = keep ? old->token : randomToken(kShareTokenBytes);
    share.tokenHash = sha256Hex(share.token);
    share.profileId = pid;
    share.noteId = *noteId;
    share.title = title;
    share.text = *text;
    share.created = now;
    if (ttlDays) share.expires = now + *ttlDays * kDayMs;
    db.putShare(share);
  });
  json out{{"token", share.token}, {"expires", expiresJson(share.expires)}};
  auto pictures = pictureIds(share.text);
  if (!pictures.empty()) {
    if (pictures.size() > kMaxSharePictures) pictures.resize(kMaxSharePictures);
    out["needFiles"] = pictures;
  }
  return ok(out.dump(-1, ' ', false, json::error_handler_t::replace));
}

Reply Service::shareFile(Call &call) {
  Storage &db = call.db;
  const std::string &pid = call.who->profileId;
  const json &b = call.body;
  std::string token = shareToken(b);
  auto id = optString(b, "id", 200);
  auto mimeIn = optString(b, "mime", 200);
  auto data = optString(b, "data", SIZE_MAX);
  if (!id || !mimeIn || !data) throw ApiError{400, msg::badFile};
  std::string mime = normalMime(*mimeIn);
  if (!shareMime(mime)) throw ApiError{415, msg::onlyImages};
  auto bytes = base64DecodedSize(*data);
  if (!bytes || *bytes == 0) throw ApiError{400, msg::badFile};
  if (static_cast<int64_t>(*bytes) > cfg_.limits.fileBytes) throw ApiError{413, msg::badFile};
  const std::string hash = sha256Hex(token);
  const int64_t now = nowMs();
  inTransaction(db.conn(), true, [&] {
    auto share = db.shareByTokenHash(hash);
    // Another profile's link is as unknown as a made-up one.
    if (!share || share->profileId != pid || !constantTimeEqual(share->token, token))
      throw ApiError{404, msg::linkOff};
    if (share->expires && *share->expires <= now) throw ApiError{410, msg::linkExpired};
    // Only the pictures the snapshot shows, and no more of them than a share takes.
    auto shown = pictureIds(share->text);
    if (shown.size() > kMaxSharePictures) shown.resize(kMaxSharePictures);
    if (std::find(shown.begin(), shown.end(), *id) == shown.end()) throw ApiError{400, msg::badFile};
    int64_t stored = static_cast<int64_t>(data->size());
    int64_t extra = stored - db.shareFileSize(hash, *id).value_or(0);
    if (extra > 0) {
      int64_t images = profileLimits(db).images;
      if (images > 0 && db.fileBytesOfKind(pid, "image") + extra > images) throw ApiError{413, msg::noSpaceImages};
      std::string full = quotaProblem(db, pid, 0, extra);
      if (!full.empty()) throw ApiError{413, full};
    }
    db.putShareFile(hash, pid, *id, mime, *data);
  });
  return ok();
}

Reply Service::shareRevoke(Call &call) {
  Storage &db = call.db;
  auto noteId = optString(call.body, "noteId", kMaxIdLen);
  if (!noteId || !validRecordId(*noteId)) throw ApiError{400, msg::noNote};
  inTransaction(db.conn(), true, [&] { db.deleteShareOfNote(call.who->profileId, *noteId); });
  return ok();
}

Reply Service::shareGet(Call &call) {
  Storage &db = call.db;
  std::string token = shareToken(call.body);
  const std::string hash = sha256Hex(token);
  return inTransaction(db.conn(), false, [&] {
    auto share = db.shareByTokenHash(hash);
    if (!share || !constantTimeEqual(share->token, token)) throw ApiError{404, msg::linkOff};
    if (share->expires && *share->expires <= nowMs()) throw ApiError{410, msg::linkExpired};
    json images = json::object();
    for (auto &f : db.shareFiles(hash))
      if (shareMime(f.mime)) images[f.id] = {{"mime", f.mime}, {"data", f.data}};
    json out{{"title", share->title}, {"created", share->created}, {"text", share->text}, {"images", images}};
    return ok(out.dump(-1, ' ', false, json::error_handler_t::replace));
  });
}

}  // namespace quelvo
