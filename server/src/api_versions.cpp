// Earlier texts of plain notes. /sync keeps the text it replaces; a device
// may also keep one on purpose (before it puts an old text back). The history
// of a note is bounded in count and in age, and a profile whose notes are
// encrypted keeps none: the server never holds readable text for it.
#include "api_common.h"
#include "crypto.h"

namespace quelvo {

using namespace api;

namespace {

constexpr int64_t kVersionsPerNote = 50;
constexpr int64_t kVersionAgeMs = 90ll * 24 * 3600 * 1000;
constexpr size_t kPreviewChars = 120;
constexpr size_t kMaxTitleBytes = 4096;

// Characters, as a person counts them: code points, not bytes.
int64_t charCount(const std::string &s) {
  int64_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::string preview(const std::string &text) {
  size_t at = 0, chars = 0;
  while (at < text.size() && chars < kPreviewChars) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    ++chars;
  }
  std::string out = text.substr(0, at);
  for (auto &c : out)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  return out;
}

std::string noteIdOf(const json &b, const char *key) {
  auto id = optString(b, key, kMaxIdLen);
  if (!id || !validRecordId(*id)) throw ApiError{400, msg::noNote};
  return *id;
}

std::string textField(const json &o, const char *key) {
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

void Service::keepVersion(Storage &db, const std::string &pid, const std::string &noteId, const std::string &title,
                          const std::string &text, int64_t saved) {
  int64_t len = charCount(text);
  // Putting an old text back keeps the present one on purpose and then
  // replaces it through /sync: the history holds it once.
  if (db.newestVersionIs(pid, noteId, text, len)) return;
  db.putVersion(pid, noteId, randomToken(12), saved, cutUtf8(title, kMaxTitleBytes), text, len, preview(text));
  db.trimVersions(pid, noteId, kVersionsPerNote);
}

void Service::keepReplacedTexts(Storage &db, const std::string &pid, const std::vector<const NoteRecord *> &notes,
                                const Storage::Versions &stored, int64_t saved) {
  // A record sent again unchanged (same time, same size: a device re-sending
  // everything) is not read back.
  std::vector<std::string> ids;
  for (const NoteRecord *n : notes) {
    auto old = stored.find(n->id);
    if (old == stored.end()) continue;
    if (old->second.first == n->updated && old->second.second == static_cast<int64_t>(n->data.size())) continue;
    ids.push_back(n->id);
  }
  if (ids.empty()) return;
  auto oldData = db.noteData(pid, ids);
  bool kept = false;
  for (const NoteRecord *n : notes) {
    auto old = oldData.find(n->id);
    if (old == oldData.end()) continue;
    json before = json::parse(old->second, nullptr, false);
    if (!before.is_object()) continue;
    std::string oldText = textField(before, "text");
    // An empty text is nothing to go back to.
    if (oldText.empty()) continue;
    const json *incoming = static_cast<const json *>(n->src);
    std::string newText = incoming ? textField(*incoming, "text") : std::string();
    if (newText == oldText) continue;
    keepVersion(db, pid, n->id, textField(before, "title"), oldText, saved);
    kept = true;
  }
  if (kept) db.dropVersionsBefore(pid, saved - kVersionAgeMs);
}

Reply Service::listVersions(Call &call) {
  Storage &db = call.db;
  const std::string &pid = call.who->profileId;
  std::string noteId = noteIdOf(call.body, "id");
  int64_t notBefore = nowMs() - kVersionAgeMs;
  return inTransaction(db.conn(), false, [&] {
    auto bag = db.keybag(pid, false);
    if (!bag) throw ApiError{404, msg::profileNotFound};
    json list = json::array();
    if (!*bag) {
      for (auto &v : db.versions(pid, noteId, notBefore))
        list.push_back({{"id", v.id}, {"saved", v.saved}, {"len", v.len}, {"title", v.title}, {"preview", v.preview}});
    }
    return ok(json{{"versions", list}}.dump(-1, ' ', false, json::error_handler_t::replace));
  });
}

Reply Service::getVersion(Call &call) {
  Storage &db = call.db;
  const std::string &pid = call.who->profileId;
  auto id = optString(call.body, "id", 64);
  if (!id || id->empty()) throw ApiError{400, msg::noVersion};
  std::string noteId = noteIdOf(call.body, "noteId");
  int64_t notBefore = nowMs() - kVersionAgeMs;
  return inTransaction(db.conn(), false, [&] {
    auto bag = db.keybag(pid, false);
    if (!bag) throw ApiError{404, msg::profileNotFound};
    auto v = *bag ? std::nullopt : db.version(pid, noteId, *id, notBefore);
    if (!v) throw ApiError{404, msg::versionNotFound};
    json out{{"title", v->title}, {"text", v->text}, {"saved", v->saved}};
    return ok(out.dump(-1, ' ', false, json::error_handler_t::replace));
  });
}

Reply Service::saveVersion(Call &call) {
  Storage &db = call.db;
  const std::string &pid = call.who->profileId;
  const json &b = call.body;
  std::string noteId = noteIdOf(b, "noteId");
  auto text = optString(b, "text", SIZE_MAX);
  std::string title = optString(b, "title", SIZE_MAX).value_or("");
  if (!text) throw ApiError{400, msg::badRequest};
  const int64_t size = static_cast<int64_t>(text->size() + title.size());
  if (size > cfg_.limits.noteBytes) throw ApiError{413, msg::badRequest};
  inTransaction(db.conn(), true, [&] {
    // Taken in the order /sync takes it, so the two never wait on each other.
    auto prof = db.lockProfileClock(pid);
    if (!prof) throw ApiError{404, msg::profileNotFound};
    // An encrypted profile's texts never reach the server readable.
    if (prof->encrypted) throw ApiError{409, msg::badRequest};
    std::string full = quotaProblem(db, pid, 0, size);
    if (!full.empty()) throw ApiError{413, full};
    int64_t now = nowMs();
    keepVersion(db, pid, noteId, title, *text, now);
    db.dropVersionsBefore(pid, now - kVersionAgeMs);
  });
  return ok();
}

}  // namespace quelvo
