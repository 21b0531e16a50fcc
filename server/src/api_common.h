// Small pieces the endpoint groups share.
#pragma once
#include <algorithm>
#include <string>

#include "input.h"
#include "service.h"

namespace quelvo::api {

constexpr const char *kEncMime = "application/x-quelvo-enc";
constexpr const char *kMainProfile = "main";
constexpr size_t kMaxIdLen = 256;

inline std::string jstr(const std::string &s) { return json(s).dump(); }

inline Reply ok(std::string body = "{\"ok\":true}") { return Reply{200, std::move(body)}; }

// Ids are compared byte for byte. PostgreSQL cuts text at NUL, so "a\0b" and
// "a\0c" would become one record there; control characters are refused.
inline bool validRecordId(const std::string &id) {
  if (id.empty() || id.size() > kMaxIdLen) return false;
  return std::none_of(id.begin(), id.end(), [](char ch) {
    auto u = static_cast<unsigned char>(ch);
    return u < 0x20 || u == 0x7f;
  });
}

// The name a device gives itself, trimmed, on one line and of bounded length.
inline std::string deviceName(const json &b) {
  std::string name = optString(b, "name", 4096).value_or("");
  size_t s = name.find_first_not_of(" \t\r\n");
  size_t e = name.find_last_not_of(" \t\r\n");
  name = s == std::string::npos ? "" : name.substr(s, e - s + 1);
  for (auto &c : name)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  name = cutUtf8(name, 120);
  return name.empty() ? "Пристрій" : name;
}

}  // namespace quelvo::api
