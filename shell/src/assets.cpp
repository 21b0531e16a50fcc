/*
 * Maps request paths from the page to UI files stored as Brotli streams and serves them
 * decompressed. normalise_request_path trims and percent-decodes a request path. resolve then
 * tries a fixed list of keys against the table, using find, which binary-searches the table the
 * constructor sorted by path. serve decompresses the matching entry with brotli_decompress and
 * labels it with content_type_for. Nothing is cached, so each serve decodes the stream again.
 */
#include "assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace quelvo {

namespace {

// Gives the value of one hex digit in either case, or -1, which makes the caller keep the '%' and
// what follows as plain text.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

constexpr std::string_view kEntryKey = "/index.html";

}  // namespace

// Worked example: "/docs/%41bc/?x=1" is cut to "/docs/%41bc/", loses its slash, and decodes to
// "/docs/Abc"; "%zz" stays as written.
std::string normalise_request_path(std::string_view raw) {
  // A query or fragment never names a file.
  if (auto cut = raw.find_first_of("?#"); cut != std::string_view::npos) raw = raw.substr(0, cut);
  // Only one slash is dropped, so "//" becomes "/" and then the entry key.
  if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  std::string decoded;
  decoded.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // A '%' needs two characters after it; one too close to the end is copied as it is.
    if (raw[i] == '%' && i + 2 < raw.size()) {
      int hi = hex_value(raw[i + 1]);
      int lo = hex_value(raw[i + 2]);
      if (hi >= 0 && lo >= 0) {
        decoded.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    decoded.push_back(raw[i]);
  }
  if (decoded.empty() || decoded == "/") return std::string(kEntryKey);
  // Keys in the table begin with '/', so a path without one would never match.
  if (decoded.front() != '/') decoded.insert(decoded.begin(), '/');
  return decoded;
}

std::string content_type_for(std::string_view path) {
  static const std::array<std::pair<std::string_view, std::string_view>, 28> kTypes{{
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"webmanifest", "application/manifest+json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"avif", "image/avif"},
      {"ico", "image/x-icon"},
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"md", "text/markdown; charset=utf-8"},
      {"txt", "text/plain; charset=utf-8"},
      {"xml", "application/xml"},
      {"wasm", "application/wasm"},
      {"pdf", "application/pdf"},
      {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},
      {"webm", "audio/webm"},
  }};
  // Only the last path segment is inspected, so a dot in a folder name such as "/a.b/c" gives no
  // extension.
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  // A leading dot alone, as in ".hidden", counts as no extension.
  if (dot == std::string_view::npos || dot == 0) {
    return "application/octet-stream";
  }
  // The extension is lower-cased, so "A.WOFF2" matches "woff2"; an unknown extension falls through
  // to the generic binary type.
  std::string ext = lower(name.substr(dot + 1));
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return std::string(type);
  }
  return "application/octet-stream";
}

AssetTable::AssetTable(std::vector<AssetEntry> entries) : entries_(std::move(entries)) {
  // Sorting by path is what lets find use a binary search; the table keeps the entry records, not
  // the bytes they point at.
  std::sort(entries_.begin(), entries_.end(),
            [](const AssetEntry& a, const AssetEntry& b) { return a.path < b.path; });
}

const AssetEntry* AssetTable::find(std::string_view key) const {
  // Finds the first entry not less than key; with duplicate paths, one of the equal entries
  // answers.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const AssetEntry& e, std::string_view k) { return e.path < k; });
  if (it == entries_.end() || it->path != key) return nullptr;
  return &*it;
}

std::optional<std::string> AssetTable::resolve(std::string_view raw_path) const {
  std::string path = normalise_request_path(raw_path);
  // The last candidate makes any path without a file of its own answer with the entry page; the
  // result is empty only when even that is missing.
  const std::string candidates[] = {path, path + ".html", path + "/index.html", std::string(kEntryKey)};
  for (const auto& c : candidates) {
    if (find(c)) return c;
  }
  return std::nullopt;
}

Result<AssetResponse> AssetTable::serve(std::string_view raw_path) const {
  auto key = resolve(raw_path);
  if (!key) return fail("not found");
  // This is never null, because resolve returns only keys that find accepted.
  const AssetEntry* e = find(*key);
  auto body = brotli_decompress(e->data, e->size, e->original_size);
  if (!body) return fail(*key + ": " + body.error());
  return AssetResponse{*key, content_type_for(*key), std::move(*body)};
}

Result<std::string> brotli_decompress(const std::uint8_t* data, std::size_t size, std::size_t original_size) {
  // Sized up front: the decoder writes into this buffer and reports through out_size how many
  // bytes it wrote.
  std::string out(original_size, '\0');
  std::size_t out_size = original_size;
  // An empty file still carries a (tiny) stream; the decoder wants a buffer.
  if (original_size == 0) {
    char scratch = 0;
    std::size_t scratch_size = 1;
    auto r = BrotliDecoderDecompress(size, data, &scratch_size, reinterpret_cast<std::uint8_t*>(&scratch));
    // Success needs the stream to decode to zero bytes; any output, or a stream the decoder
    // rejects, is reported as damage.
    if (r != BROTLI_DECODER_RESULT_SUCCESS || scratch_size != 0) return fail("damaged compressed stream");
    return std::string();
  }
  auto r = BrotliDecoderDecompress(size, data, &out_size, reinterpret_cast<std::uint8_t*>(out.data()));
  // Anything but an exact fit with the recorded size counts as damage.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || out_size != original_size) return fail("damaged compressed stream");
  return out;
}

}  // namespace quelvo
