#include "input.h"

#include <cmath>
#include <cstring>

namespace quelvo {

// Brackets inside strings, escaped quotes included, are ignored; "{\"a\":[1,{}]}" gives 3, and
// unbalanced text is counted as it stands.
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


// Finds lone surrogate escapes in the strings of a JSON text; with `patch`,
// turns each into \uFFFF in place (the same length). Returns whether any
// was found.
static bool lonesurrogates(char *text, size_t size, bool patch) {
  bool found = false;
  bool inString = false;
  // Gives -1 when fewer than four characters remain or one is not a hex digit, so such an escape
  // counts as neither high nor low.
  auto hex = [&](size_t at) -> int {
    if (at + 4 > size) return -1;
    int v = 0;
    for (size_t i = at; i < at + 4; ++i) {
      char c = text[i];
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0) return -1;
      v = v * 16 + d;
    }
    return v;
  };
  for (size_t i = 0; i < size; ++i) {
    char c = text[i];
    if (!inString) {
      if (c == '"') inString = true;
      continue;
    }
    if (c == '"') {
      inString = false;
      continue;
    }
    if (c != '\\' || i + 1 >= size) continue;
    if (text[i + 1] != 'u') {  // any other escape: skip both characters
      ++i;
      continue;
    }
    int v = hex(i + 2);
    bool high = v >= 0xD800 && v <= 0xDBFF, low = v >= 0xDC00 && v <= 0xDFFF;
    // A high escape followed by a low one is a valid pair: i moves to its last character and the
    // loop's ++i steps past all twelve.
    if (high && i + 11 < size && text[i + 6] == '\\' && text[i + 7] == 'u') {
      int w = hex(i + 8);
      if (w >= 0xDC00 && w <= 0xDFFF) {  // a proper pair
        i += 11;
        continue;
      }
    }
    if (high || low) {
      found = true;
      if (!patch) return true;
      // Only the four digits change, so offsets stay valid; i += 5 and the loop's ++i step past
      // the six-character escape.
      std::memcpy(text + i + 2, "FFFF", 4);
      i += 5;
      continue;
    }
    // Skips the 'u'; the four digits are then scanned as plain characters, none of which is a
    // quote or backslash.
    ++i;  // an ordinary \u escape: its digits are harmless
  }
  return found;
}

std::string markLoneSurrogates(const std::string &text, bool &found) {
  std::string out = text;
  found = lonesurrogates(out.data(), out.size(), true);
  return out;
}

bool holdsLoneSurrogate(const json &v) {
  static const std::string mark = "\xEF\xBF\xBF";  // U+FFFF as UTF-8
  switch (v.type()) {
    case json::value_t::string:
      // A U+FFFF the client sent as it is counts the same as a mended surrogate.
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
  // An empty or whitespace-only body reads as an empty object.
  if (body.find_first_not_of(" \t\r\n") == std::string::npos) return json::object();
  if (jsonDepth(body) > kMaxJsonDepth) throw ApiError{400, msg::badJson};
  json j;
  // Almost every body is clean: it is only copied to be mended when it is not.
  bool suspect = surrogates && (body.find("\\ud") != std::string::npos || body.find("\\uD") != std::string::npos);
  // With patch false the scan only reads, so the shared body is not changed.
  if (suspect && lonesurrogates(const_cast<char *>(body.data()), body.size(), false)) {
    std::string mended = body;
    *surrogates = lonesurrogates(mended.data(), mended.size(), true);
    // Parsing without exceptions: a failure yields a discarded value, checked below.
    j = json::parse(mended, nullptr, false);
  } else {
    j = json::parse(body, nullptr, false);
  }
  if (j.is_discarded()) throw ApiError{400, msg::badJson};
  // Valid JSON that is not an object is a bad request rather than bad JSON.
  if (!j.is_object()) throw ApiError{400, msg::badRequest};
  return j;
}

std::optional<int64_t> asInt(const json &v) {
  if (v.is_number_integer()) {
    if (v.is_number_unsigned()) {
      auto u = v.get<uint64_t>();
      // Unsigned values above 2^62 are refused rather than wrapped into negative int64.
      if (u > (1ull << 62)) return std::nullopt;
      return static_cast<int64_t>(u);
    }
    return v.get<int64_t>();
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (!std::isfinite(d) || std::fabs(d) > 4.0e18) return std::nullopt;
    // Rounds half away from zero: 2.5 gives 3, -2.5 gives -3.
    return static_cast<int64_t>(std::llround(d));
  }
  return std::nullopt;
}

std::optional<std::string> optString(const json &o, const char *key, size_t maxLen) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw ApiError{400, msg::badRequest};
  const auto &s = it->get_ref<const std::string &>();
  // maxLen counts bytes, not characters.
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
  // Points into o, so it is valid only while o lives unchanged.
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
