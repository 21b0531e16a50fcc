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

namespace {

int hexValue(const std::string &s, size_t at) {
  if (at + 4 > s.size()) return -1;
  int v = 0;
  for (size_t i = at; i < at + 4; ++i) {
    char c = s[i];
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

}  // namespace

std::string markLoneSurrogates(const std::string &text, bool &found) {
  found = false;
  if (text.find("\\u") == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (!inString) {
      if (c == '"') inString = true;
      out.push_back(c);
      continue;
    }
    if (c == '"') {
      inString = false;
      out.push_back(c);
      continue;
    }
    if (c != '\\' || i + 1 >= text.size()) {
      out.push_back(c);
      continue;
    }
    if (text[i + 1] != 'u') {  // any other escape: copy both characters
      out.push_back(c);
      out.push_back(text[++i]);
      continue;
    }
    int v = hexValue(text, i + 2);
    bool high = v >= 0xD800 && v <= 0xDBFF, low = v >= 0xDC00 && v <= 0xDFFF;
    if (high && i + 11 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u') {
      int w = hexValue(text, i + 8);
      if (w >= 0xDC00 && w <= 0xDFFF) {  // a proper pair
        out.append(text, i, 12);
        i += 11;
        continue;
      }
    }
    if (high || low) {
      out += kLoneSurrogateMark;
      found = true;
      i += 5;
      continue;
    }
    out.push_back(c);
  }
  return out;
}

bool holdsLoneSurrogate(const json &v) {
  static const std::string mark = "\xEF\xBF\xBF";  // U+FFFF as UTF-8
  switch (v.type()) {
    case json::value_t::string:
      return v.get_ref<const std::string &>().find(mark) != std::string::npos;
    case json::value_t::array:
      for (auto &e : v)
        if (holdsLoneSurrogate(e)) return true;
      return false;
    case json::value_t::object:
      for (auto &[k, e] : v.items())
        if (k.find(mark) != std::string::npos || holdsLoneSurrogate(e)) return true;
      return false;
    default:
      return false;
  }
}

json parseBody(const std::string &body, bool *surrogates) {
  if (surrogates) *surrogates = false;
  if (body.find_first_not_of(" \t\r\n") == std::string::npos) return json::object();
  if (jsonDepth(body) > kMaxJsonDepth) throw ApiError{400, msg::badJson};
  json j;
  if (surrogates) {
    j = json::parse(markLoneSurrogates(body, *surrogates), nullptr, false);
  } else {
    j = json::parse(body, nullptr, false);
  }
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
