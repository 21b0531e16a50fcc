#include "input.h"

#include <cmath>

namespace quelvo {

int jsonDepth(const std::string &text) {
  int depth = 0, max = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '{' || c == '[') max = std::max(max, ++depth);
    else if (c == '}' || c == ']') --depth;
  }
  return max;
}

json parseBody(const std::string &body) {
  if (body.find_first_not_of(" \t\r\n") == std::string::npos) return json::object();
  if (jsonDepth(body) > kMaxJsonDepth) throw ApiError{400, msg::badJson};
  json j = json::parse(body, nullptr, false);
  if (j.is_discarded()) throw ApiError{400, msg::badJson};
  if (!j.is_object()) throw ApiError{400, msg::badRequest};
  return j;
}

std::optional<int64_t> asInt(const json &v) {
  if (v.is_number_integer()) {
    if (v.is_number_unsigned()) {
      auto u = v.get<uint64_t>();
      if (u > (1ull << 62)) return std::nullopt;
      return static_cast<int64_t>(u);
    }
    return v.get<int64_t>();
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (!std::isfinite(d) || std::fabs(d) > 4.0e18) return std::nullopt;
    return static_cast<int64_t>(std::llround(d));
  }
  return std::nullopt;
}

std::optional<std::string> optString(const json &o, const char *key, size_t maxLen) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw ApiError{400, msg::badRequest};
  const auto &s = it->get_ref<const std::string &>();
  if (s.size() > maxLen) throw ApiError{400, msg::badRequest};
  return s;
}

std::optional<int64_t> optInt(const json &o, const char *key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return std::nullopt;
  auto n = asInt(*it);
  if (!n) throw ApiError{400, msg::badRequest};
  return n;
}

std::optional<bool> optBool(const json &o, const char *key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return std::nullopt;
  if (!it->is_boolean()) throw ApiError{400, msg::badRequest};
  return it->get<bool>();
}

const json *optArray(const json &o, const char *key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return nullptr;
  if (!it->is_array()) throw ApiError{400, msg::badRequest};
  return &*it;
}

const json *optObject(const json &o, const char *key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return nullptr;
  if (!it->is_object()) throw ApiError{400, msg::badRequest};
  return &*it;
}

std::string cutUtf8(const std::string &s, size_t maxBytes) {
  if (s.size() <= maxBytes) return s;
  size_t n = maxBytes;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

}  // namespace quelvo
