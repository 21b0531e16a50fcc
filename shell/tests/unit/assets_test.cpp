/*
 * Unit tests for AssetTable, whose entries hold Brotli-compressed files. The fixture packs a small
 * set of files shaped like the UI build. The lookup cases cover the entry page, the .html and
 * /index.html fallbacks, a dropped trailing slash, percent-decoding, and requests that fall back
 * to the entry page. Further tests cover an empty file, a table without an entry page, a damaged
 * stream, content types by extension, and the table compiled into the binary.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "assets.h"

namespace quelvo {
namespace {

std::string compress(const std::string& raw) {
  // The buffer is sized to the encoder's worst-case bound plus slack, so any input fits. size goes
  // in as the buffer capacity and comes back as the number of bytes written.
  std::string out(BrotliEncoderMaxCompressedSize(raw.size()) + 16, '\0');
  std::size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                        reinterpret_cast<const std::uint8_t*>(raw.data()), &size,
                        reinterpret_cast<std::uint8_t*>(out.data()));
  // Trims the buffer from the bound down to the bytes the encoder actually wrote.
  out.resize(size);
  return out;
}

// A small table shaped like the UI build.
class AssetTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files_ = {
        {"/index.html", "<!doctype html><title>entry</title>"},
        {"/assets/index-abc123.js", "export const x = 1;"},
        {"/assets/index-abc123.css", "body{margin:0}"},
        {"/icons.svg", "<svg/>"},
        {"/manifest.webmanifest", "{}"},
        {"/about.html", "<p>about</p>"},
        {"/docs/index.html", "<p>docs</p>"},
        {"/файл нотатки.md", "# нотатка"},
        {"/empty.txt", ""},
    };
    // Each entry holds a pointer into a string stored in packed_. Map nodes do not move, so the
    // pointer stays valid while later files are inserted. table_ is declared after packed_, so it
    // is destroyed first.
    std::vector<AssetEntry> entries;
    for (const auto& [path, raw] : files_) {
      packed_[path] = compress(raw);
      const auto& p = packed_[path];
      // The fields are the path, the compressed bytes, the compressed length and the raw length.
      entries.push_back({path, reinterpret_cast<const std::uint8_t*>(p.data()), p.size(), raw.size()});
    }
    table_ = std::make_unique<AssetTable>(std::move(entries));
  }

  std::map<std::string, std::string> files_;
  std::map<std::string, std::string> packed_;
  std::unique_ptr<AssetTable> table_;
};

TEST_F(AssetTableTest, LookupFallbacks) {
  struct Case {
    const char* request;
    const char* key;
    const char* type;
  } cases[] = {
      {"/", "/index.html", "text/html; charset=utf-8"},
      {"", "/index.html", "text/html; charset=utf-8"},
      {"/index.html", "/index.html", "text/html; charset=utf-8"},
      {"/assets/index-abc123.js", "/assets/index-abc123.js", "text/javascript; charset=utf-8"},
      {"/assets/index-abc123.css", "/assets/index-abc123.css", "text/css; charset=utf-8"},
      {"/icons.svg", "/icons.svg", "image/svg+xml"},
      {"/manifest.webmanifest", "/manifest.webmanifest", "application/manifest+json"},
      // path + ".html", then path + "/index.html"
      {"/about", "/about.html", "text/html; charset=utf-8"},
      {"/docs", "/docs/index.html", "text/html; charset=utf-8"},
      {"/docs/", "/docs/index.html", "text/html; charset=utf-8"},
      // one trailing slash only is dropped
      {"/icons.svg/", "/icons.svg", "image/svg+xml"},
      // percent-escapes are decoded
      {"/%D1%84%D0%B0%D0%B9%D0%BB%20%D0%BD%D0%BE%D1%82%D0%B0%D1%82%D0%BA%D0%B8.md", "/файл нотатки.md",
       "text/markdown; charset=utf-8"},
      // a missing script or folder answers with the entry page as HTML
      {"/assets/missing-zzz.js", "/index.html", "text/html; charset=utf-8"},
      {"/nothing/here/", "/index.html", "text/html; charset=utf-8"},
      {"/../../etc/passwd", "/index.html", "text/html; charset=utf-8"},
      // broken escapes stay literal
      {"/%zz", "/index.html", "text/html; charset=utf-8"},
      {"/index.html?x=1#y", "/index.html", "text/html; charset=utf-8"},
  };
  // Every case must resolve, and the served key and type must match. The body must equal the raw
  // text under that key, which shows the table decompressed it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    auto r = table_->serve(c.request);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->path, c.key);
    EXPECT_EQ(r->content_type, c.type);
    EXPECT_EQ(r->body, files_[c.key]);
  }
}

// An empty input still compresses to a valid stream, which must decode to an empty body typed as
// plain text from its .txt extension.
TEST_F(AssetTableTest, EmptyFileDecompresses) {
  auto r = table_->serve("/empty.txt");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "");
  EXPECT_EQ(r->content_type, "text/plain; charset=utf-8");
}

TEST(AssetTable, NoEntryPageMeansNoAnswer) {
  // With no /index.html there is nothing to fall back to, so both / and unknown paths get no
  // answer.
  AssetTable empty({});
  EXPECT_FALSE(empty.serve("/"));
  EXPECT_FALSE(empty.serve("/x.js"));
}

TEST(AssetTable, DamagedStreamIsRefusedNotServed) {
  std::string raw = "<!doctype html>";
  std::string packed = compress(raw);
  // Flips bits in the middle byte and drops the last byte, so the stream cannot decode; serve must
  // refuse rather than return a page.
  packed[packed.size() / 2] ^= 0x5a;
  packed.resize(packed.size() - 1);
  AssetTable t({{"/index.html", reinterpret_cast<const std::uint8_t*>(packed.data()), packed.size(), raw.size()}});
  EXPECT_FALSE(t.serve("/"));
}

TEST(ContentTypes, ByExtension) {
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"/a.JS", "text/javascript; charset=utf-8"},    {"/a.mjs", "text/javascript; charset=utf-8"},
      {"/f.woff2", "font/woff2"},                      {"/i.png", "image/png"},
      {"/v.json", "application/json"},                 {"/c/CHANGELOG-web.en.md", "text/markdown; charset=utf-8"},
      {"/_headers", "application/octet-stream"},      {"/x.unknown", "application/octet-stream"},
      {"/.hidden", "application/octet-stream"},       {"/i.ico", "image/x-icon"},
  };
  // Extension matching ignores case, as .JS shows. Names with an unknown extension, with no dot,
  // or that are only a dot-name all fall back to octet-stream.
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

// The table compiled from the real UI build.
TEST(CompiledAssets, HoldsTheEntryPageAndItsScripts) {
  // Reads the table compiled from the UI build, so this test relies on that build's entry page.
  const AssetTable& t = compiled_assets();
  auto index = t.serve("/");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->path, "/index.html");
  EXPECT_NE(index->body.find("<html"), std::string::npos);
  // Every script the entry page names is in the table and is served as a script.
  std::size_t pos = 0;
  int scripts = 0;
  // Each hit lands on the s of src="; skipping six characters passes src=" and the dot. For
  // example, src="./assets/app.js" yields /assets/app.js.
  while ((pos = index->body.find("src=\"./assets/", pos)) != std::string::npos) {
    pos += 6;
    auto end = index->body.find('"', pos);
    std::string path = index->body.substr(pos, end - pos);
    auto r = t.serve(path);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->path, path);
    EXPECT_EQ(r->content_type, "text/javascript; charset=utf-8");
    ++scripts;
  }
  // This keeps the loop from passing vacuously when no script reference is found.
  EXPECT_GT(scripts, 0);
}

}  // namespace
}  // namespace quelvo
