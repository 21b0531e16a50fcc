/*
 * Reads the update server's JSON answer into an UpdateManifest and orders versions. A manifest
 * needs a parsable version, a url and a signature. url and signature come from the target's entry
 * when a `platforms` object exists, and from the top level otherwise. is_newer then compares the
 * manifest's version with the running one.
 */
#include "update_manifest.h"

#include <charconv>

#include <nlohmann/json.hpp>

namespace quelvo {

namespace {

// Rejects empty text, leading zeros such as "01" (a lone "0" passes), trailing characters and
// values that overflow int.
bool parse_int(std::string_view s, int& out) {
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

// Missing and non-string fields both read as empty, so callers report either one as not set.
std::string text_field(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

}  // namespace

// For example, "v1.4.0-beta.2+linux" drops the "v" and "+linux", keeps pre "beta.2" and parses 1,
// 4 and 0. "1.4" and "1.4." both fail.
Result<Version> parse_version(std::string_view text) {
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
  Version v;
  // Build metadata never orders versions.
  if (auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(text.substr(dash + 1));
    if (v.pre.empty()) return fail("not a version");
    text = text.substr(0, dash);
  }
  auto d1 = text.find('.');
  if (d1 == std::string_view::npos) return fail("not a version");
  auto d2 = text.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return fail("not a version");
  if (!parse_int(text.substr(0, d1), v.major) || !parse_int(text.substr(d1 + 1, d2 - d1 - 1), v.minor) ||
      !parse_int(text.substr(d2 + 1), v.patch)) {
    return fail("not a version");
  }
  return v;
}

int compare_versions(const Version& a, const Version& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // A release sorts after its own pre-releases (1.0.0 > 1.0.0-rc), and two labels compare as whole
  // strings, byte by byte.
  if (a.pre == b.pre) return 0;
  if (a.pre.empty()) return 1;
  if (b.pre.empty()) return -1;
  return a.pre < b.pre ? -1 : 1;
}

Result<UpdateManifest> parse_update_manifest(std::string_view json, std::string_view target) {
  // With exceptions disabled, bad JSON comes back as a discarded value instead of throwing.
  nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    return fail("the update server's answer is not a JSON object");
  }
  UpdateManifest m;
  m.version = text_field(doc, "version");
  if (m.version.empty()) return fail("the `version` field was not set on the updater response");
  if (!parse_version(m.version)) {
    return fail("the `version` field of the updater response is not a version: " + m.version);
  }
  m.notes = text_field(doc, "notes");
  m.pub_date = text_field(doc, "pub_date");

  // Without a `platforms` object, or with a non-object one, url and signature are read from the
  // top level.
  const nlohmann::json* entry = &doc;
  if (auto p = doc.find("platforms"); p != doc.end() && p->is_object()) {
    auto t = p->find(std::string(target));
    if (t == p->end() || !t->is_object()) {
      return fail("the platform `" + std::string(target) + "` was not found on the response `platforms` object");
    }
    entry = &*t;
  }
  m.url = text_field(*entry, "url");
  if (m.url.empty()) return fail("the `url` field was not set on the updater response");
  m.signature = text_field(*entry, "signature");
  if (m.signature.empty()) return fail("the `signature` field was not set on the updater response");
  return m;
}

bool is_newer(const UpdateManifest& m, std::string_view current) {
  auto a = parse_version(m.version);
  auto b = parse_version(current);
  // An unparsable version on either side means no update is offered.
  return a && b && compare_versions(*a, *b) > 0;
}

}  // namespace quelvo
