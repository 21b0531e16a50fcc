// The web UI's files, compiled into the executable as Brotli streams and
// decompressed per request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace quelvo {

struct AssetEntry {
  std::string_view path;        // absolute, begins with '/'
  const std::uint8_t* data;     // Brotli stream
  std::size_t size;             // compressed size
  std::size_t original_size;    // size after decompression
};

struct AssetResponse {
  std::string path;          // the key that answered
  std::string content_type;
  std::string body;
};

// Turns the path of a request into the table key it names first: one trailing
// '/' dropped, percent-escapes decoded, the empty path meaning the entry page.
std::string normalise_request_path(std::string_view raw_path);

// Content type chosen from the file extension of an asset key.
std::string content_type_for(std::string_view path);

class AssetTable {
 public:
  explicit AssetTable(std::vector<AssetEntry> entries);

  const AssetEntry* find(std::string_view key) const;

  // The key that answers a request path: the path itself, then path + ".html",
  // then path + "/index.html", then the entry page. Empty when the table holds
  // not even the entry page.
  std::optional<std::string> resolve(std::string_view raw_path) const;

  // Resolves and decompresses. Fails only when nothing resolves or a stored
  // stream is damaged.
  Result<AssetResponse> serve(std::string_view raw_path) const;

  std::size_t size() const { return entries_.size(); }

 private:
  std::vector<AssetEntry> entries_;  // sorted by path
};

// Decompresses one Brotli stream whose decompressed size is known.
Result<std::string> brotli_decompress(const std::uint8_t* data, std::size_t size, std::size_t original_size);

// The table generated from the UI build at compile time.
const AssetTable& compiled_assets();

}  // namespace quelvo
