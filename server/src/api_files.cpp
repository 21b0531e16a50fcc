// Files attached to notes: pictures, recordings and other attachments, or
// their encrypted form, stored as base64 text per profile.
#include <set>

#include "api_common.h"
#include "crypto.h"

namespace quelvo {

using namespace api;

namespace {

// Accepts only 1 to 128 characters of ASCII letters, digits, underscore and hyphen, so an id is
// stricter than the 200 characters optString lets through.
bool validFileId(const std::string &id) {
  if (id.empty() || id.size() > 128) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

// Requires lowercase text with one slash that has something on each side, at most 100 characters;
// "image/png" passes, while "image/" and "/png" fail. Uppercase is refused, so callers lowercase
// first.
bool validMime(const std::string &m) {
  size_t slash = m.find('/');
  if (m.size() > 100 || slash == std::string::npos || slash == 0 || slash + 1 == m.size()) return false;
  for (size_t i = 0; i < m.size(); ++i) {
    char c = m[i];
    bool okc = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' ||
               (c == '/' && i == slash);
    if (!okc) return false;
  }
  return true;
}

// Types a notes app stores and shows. Types a browser would run as active
// content from a blob address (HTML, SVG, scripts) are refused.
bool mimeAccepted(const std::string &m) {
  if (m == kEncMime) return true;
  // Checked before the prefix loop, because the "image/" prefix would otherwise accept it.
  if (m == "image/svg+xml") return false;
  static const char *prefixes[] = {"image/", "audio/", "video/"};
  for (auto *p : prefixes)
    if (m.rfind(p, 0) == 0) return true;
  static const std::set<std::string> exact = {
      "application/pdf", "application/zip", "application/json", "application/octet-stream", "application/msword",
      "application/rtf", "application/epub+zip", "application/vnd.ms-excel", "application/vnd.ms-powerpoint",
      "text/plain", "text/markdown", "text/csv", "text/calendar", "application/gzip", "application/x-7z-compressed",
      "application/x-tar"};
  if (exact.count(m)) return true;
  return m.rfind("application/vnd.openxmlformats-officedocument.", 0) == 0 ||
         m.rfind("application/vnd.oasis.opendocument.", 0) == 0;
}

// Video and every other accepted type fall to "file", so they count against the attachments limit.
std::string fileKind(const std::string &mime) {
  if (mime == kEncMime) return "enc";
  if (mime.rfind("image/", 0) == 0) return "image";
  if (mime.rfind("audio/", 0) == 0) return "audio";
  return "file";
}

}  // namespace

Reply Service::filesPut(Call &call) {
  Storage &db = call.db;
  const json &b = call.body;
  const std::string &pid = call.who->profileId;
  auto id = optString(b, "id", 200);
  auto mimeIn = optString(b, "mime", 200);
  auto data = optString(b, "data", SIZE_MAX);
  if (!id || !validFileId(*id) || !mimeIn || !data) throw ApiError{400, msg::badFile};
  std::string mime = *mimeIn;
  // Lowercases, drops parameters after ';' and trims trailing spaces: "Image/PNG; charset=x"
  // becomes "image/png".
  for (auto &ch : mime) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  size_t semi = mime.find(';');
  if (semi != std::string::npos) mime = mime.substr(0, semi);
  while (!mime.empty() && mime.back() == ' ') mime.pop_back();
  if (!validMime(mime)) throw ApiError{400, msg::badFile};
  if (!mimeAccepted(mime)) throw ApiError{415, msg::badFileType};
  // When the data is not plain base64, only the encrypted type gets a second try, as the
  // colon-joined IV and ciphertext; its size is the two decoded sizes added.
  auto size = base64DecodedSize(*data);
  // An encrypted file is a sealed value: the IV and the ciphertext, each in
  // base64, joined by a colon.
  if (!size && mime == kEncMime) {
    size_t colon = data->find(':');
    if (colon != std::string::npos) {
      auto iv = base64DecodedSize(std::string_view(*data).substr(0, colon));
      auto body = base64DecodedSize(std::string_view(*data).substr(colon + 1));
      if (iv && body && *iv > 0 && *body > 0) size = *iv + *body;
    }
  }
  if (!size) throw ApiError{400, msg::badFile};
  // The per-file limit is on decoded bytes, while the quotas below count the stored base64 text.
  if (static_cast<int64_t>(*size) > cfg_.limits.fileBytes) throw ApiError{413, msg::badFile};
  std::string kind = fileKind(mime);
  // Stored length is the base64 text, about 4/3 of the decoded size.
  int64_t stored = static_cast<int64_t>(data->size());
  inTransaction(db.conn(), true, [&] {
    // Replacing a file charges only the growth: an existing 4000-byte file replaced by 5000 bytes
    // gives extra 1000. A new id counts as 0. Equal or smaller replacements skip every limit
    // check.
    int64_t extra = stored - db.lockFileSize(pid, *id).value_or(0);
    if (extra > 0) {
      const ProfileLimits L = profileLimits(db);
      auto kindSum = [&](const std::vector<std::string> &kinds) {
        int64_t s = 0;
        for (auto &k : kinds) s += db.fileBytesOfKind(pid, k);
        return s;
      };
      // 0 is no limit; an encrypted file may be of any kind, so it is held
      // to the three together.
      auto over = [&](const std::vector<std::string> &kinds, int64_t limit) {
        return limit > 0 && kindSum(kinds) + extra > limit;
      };
      // If any one kind is unlimited, the sum of the three limits means nothing, so encrypted
      // files are then held only to the overall quota.
      const bool allKindsLimited = L.images > 0 && L.audio > 0 && L.files > 0;
      const char *full = nullptr;
      if (kind == "image" && over({"image"}, L.images)) full = msg::noSpaceImages;
      else if (kind == "audio" && over({"audio"}, L.audio)) full = msg::noSpaceAudio;
      else if (kind == "file" && over({"file"}, L.files)) full = msg::noSpaceAttachments;
      else if (kind == "enc" && allKindsLimited && over({"image", "audio", "file", "enc"}, L.images + L.audio + L.files))
        full = msg::noSpaceFiles;
      if (full) throw ApiError{413, full};
      // Runs after the per-kind limits have passed; this is the profile's overall quota.
      std::string problem = quotaProblem(db, pid, 0, extra);
      if (!problem.empty()) throw ApiError{413, problem};
    }
    // Runs inside the same transaction as the size lookup, so two uploads of one id cannot both
    // pass the limit checks on the old size.
    db.putFile(pid, *id, mime, kind, stored, nowMs(), *data);
  });
  return ok();
}

Reply Service::filesGet(Call &call) {
  auto id = optString(call.body, "id", 200);
  if (!id || !validFileId(*id)) throw ApiError{400, msg::badFile};
  auto f = call.db.file(call.who->profileId, *id);
  if (!f) throw ApiError{404, msg::fileNotFound};
  // Built by hand so the possibly large base64 data is appended without going through a json
  // value; jstr quotes and escapes the id and type.
  std::string out = "{\"id\":" + jstr(*id) + ",\"mime\":" + jstr(f->mime) + ",\"data\":\"";
  out += f->data;  // base64 checked on the way in: nothing to escape
  out += "\"}";
  return ok(std::move(out));
}

}  // namespace quelvo
