#include "db.h"

namespace quelvo {

const std::string &Row::str(size_t i) const {
  static const std::string empty;
  const auto &c = cols.at(i);
  return c ? *c : empty;
}

int64_t Row::num(size_t i) const {
  const auto &c = cols.at(i);
  if (!c || c->empty()) return 0;
  return std::stoll(*c);
}

Pool::Pool(std::function<std::unique_ptr<Conn>()> open, size_t size) : open_(std::move(open)), size_(size) {}

Pool::Lease Pool::acquire() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return !idle_.empty() || out_ < size_; });
  ++out_;
  if (!idle_.empty()) {
    auto c = std::move(idle_.back());
    idle_.pop_back();
    return Lease(*this, std::move(c));
  }
  lock.unlock();
  try {
    return Lease(*this, open_());
  } catch (...) {
    std::lock_guard g(mu_);
    --out_;
    cv_.notify_one();
    throw;
  }
}

Pool::Lease::~Lease() {
  std::lock_guard g(pool_.mu_);
  --pool_.out_;
  if (!broken_ && conn_) pool_.idle_.push_back(std::move(conn_));
  pool_.cv_.notify_one();
}

// The schema is written once for both stores: BIGINT and TEXT mean the same
// to SQLite and PostgreSQL. Sizes are bytes of the stored text.
static const char *kSchema[] = {
    "CREATE TABLE IF NOT EXISTS profiles (id TEXT PRIMARY KEY, email TEXT UNIQUE, gname TEXT NOT NULL DEFAULT '', "
    "gphoto TEXT NOT NULL DEFAULT '', admin BIGINT NOT NULL DEFAULT 0, created BIGINT NOT NULL, "
    "clock BIGINT NOT NULL DEFAULT 0, keybag TEXT)",
    "CREATE TABLE IF NOT EXISTS devices (id TEXT PRIMARY KEY, profile_id TEXT NOT NULL, name TEXT NOT NULL, "
    "token_hash TEXT NOT NULL UNIQUE, created BIGINT NOT NULL, last_seen BIGINT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS devices_profile ON devices (profile_id)",
    "CREATE TABLE IF NOT EXISTS notes (profile_id TEXT NOT NULL, id TEXT NOT NULL, updated BIGINT NOT NULL, "
    "stamp BIGINT NOT NULL, size BIGINT NOT NULL, data TEXT NOT NULL, PRIMARY KEY (profile_id, id))",
    "CREATE INDEX IF NOT EXISTS notes_stamp ON notes (profile_id, stamp)",
    "CREATE TABLE IF NOT EXISTS collections (profile_id TEXT NOT NULL, id TEXT NOT NULL, updated BIGINT NOT NULL, "
    "stamp BIGINT NOT NULL, size BIGINT NOT NULL, enc BIGINT NOT NULL, data TEXT NOT NULL, PRIMARY KEY (profile_id, id))",
    "CREATE INDEX IF NOT EXISTS collections_stamp ON collections (profile_id, stamp)",
    "CREATE TABLE IF NOT EXISTS tombstones (profile_id TEXT NOT NULL, kind TEXT NOT NULL, id TEXT NOT NULL, "
    "at BIGINT NOT NULL, stamp BIGINT NOT NULL, PRIMARY KEY (profile_id, kind, id))",
    "CREATE INDEX IF NOT EXISTS tombstones_stamp ON tombstones (profile_id, stamp)",
    "CREATE TABLE IF NOT EXISTS entries (profile_id TEXT NOT NULL, eid TEXT NOT NULL, note_id TEXT NOT NULL, "
    "updated BIGINT NOT NULL, remind BIGINT, stamp BIGINT NOT NULL, size BIGINT NOT NULL, data TEXT NOT NULL, "
    "PRIMARY KEY (profile_id, eid))",
    "CREATE INDEX IF NOT EXISTS entries_stamp ON entries (profile_id, stamp)",
    "CREATE INDEX IF NOT EXISTS entries_note ON entries (profile_id, note_id)",
    // Quota checks sum sizes per profile: from these the sum is read without
    // touching the records' text.
    "CREATE INDEX IF NOT EXISTS notes_size ON notes (profile_id, size)",
    "CREATE INDEX IF NOT EXISTS entries_size ON entries (profile_id, size)",
    "CREATE INDEX IF NOT EXISTS collections_size ON collections (profile_id, size)",
    "CREATE TABLE IF NOT EXISTS files (profile_id TEXT NOT NULL, id TEXT NOT NULL, mime TEXT NOT NULL, "
    "kind TEXT NOT NULL, size BIGINT NOT NULL, stamp BIGINT NOT NULL, data TEXT NOT NULL, PRIMARY KEY (profile_id, id))",
    "CREATE TABLE IF NOT EXISTS prefs (profile_id TEXT NOT NULL, key TEXT NOT NULL, t BIGINT NOT NULL, "
    "v TEXT NOT NULL, PRIMARY KEY (profile_id, key))",
    "CREATE TABLE IF NOT EXISTS pair_codes (code_hash TEXT PRIMARY KEY, profile_id TEXT NOT NULL, "
    "created BIGINT NOT NULL, expires BIGINT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS pair_codes_profile ON pair_codes (profile_id)",
    "CREATE TABLE IF NOT EXISTS sign_ins (device_hash TEXT PRIMARY KEY, user_hash TEXT NOT NULL UNIQUE, "
    "name TEXT NOT NULL, client TEXT NOT NULL, created BIGINT NOT NULL, expires BIGINT NOT NULL, profile_id TEXT)",
    "CREATE INDEX IF NOT EXISTS sign_ins_client ON sign_ins (client)",
    "CREATE TABLE IF NOT EXISTS attempts (key TEXT PRIMARY KEY, since BIGINT NOT NULL, count BIGINT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS allowed_emails (email TEXT PRIMARY KEY, added BIGINT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS server_state (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    // Earlier texts of plain notes. `seq` orders the versions of one note (two
    // may share a millisecond); `len` and `preview` let the list be read
    // without the texts.
    "CREATE TABLE IF NOT EXISTS versions (profile_id TEXT NOT NULL, note_id TEXT NOT NULL, id TEXT NOT NULL, "
    "seq BIGINT NOT NULL, saved BIGINT NOT NULL, title TEXT NOT NULL, text TEXT NOT NULL, len BIGINT NOT NULL, "
    "preview TEXT NOT NULL, size BIGINT NOT NULL, PRIMARY KEY (profile_id, note_id, id))",
    "CREATE INDEX IF NOT EXISTS versions_note ON versions (profile_id, note_id, seq)",
    "CREATE INDEX IF NOT EXISTS versions_saved ON versions (profile_id, saved)",
    // Addresses an administrator took off the allow list, so that one given
    // in the configuration is not put back at the next start.
    "CREATE TABLE IF NOT EXISTS unallowed_emails (email TEXT PRIMARY KEY, removed BIGINT NOT NULL)",
    // Read-only snapshots behind share links, at most one per note. The token
    // is kept to hand the same link out again when the snapshot is renewed;
    // it is looked up by its hash.
    "CREATE TABLE IF NOT EXISTS shares (token_hash TEXT PRIMARY KEY, token TEXT NOT NULL, profile_id TEXT NOT NULL, "
    "note_id TEXT NOT NULL, title TEXT NOT NULL, text TEXT NOT NULL, created BIGINT NOT NULL, expires BIGINT, "
    "size BIGINT NOT NULL)",
    "CREATE UNIQUE INDEX IF NOT EXISTS shares_note ON shares (profile_id, note_id)",
    "CREATE INDEX IF NOT EXISTS shares_expires ON shares (expires)",
    "CREATE TABLE IF NOT EXISTS share_files (token_hash TEXT NOT NULL, id TEXT NOT NULL, profile_id TEXT NOT NULL, "
    "mime TEXT NOT NULL, size BIGINT NOT NULL, data TEXT NOT NULL, PRIMARY KEY (token_hash, id))",
    "CREATE INDEX IF NOT EXISTS share_files_profile ON share_files (profile_id)",
};

void migrate(Conn &c) {
  inTransaction(c, true, [&] {
    // Several instances may start at once on one PostgreSQL.
    if (c.isPostgres()) c.exec("SELECT pg_advisory_xact_lock(7351001)");
    for (const char *s : kSchema) c.exec(s);
    c.exec("INSERT INTO server_state (key, value) VALUES ('schema', '1') ON CONFLICT (key) DO NOTHING");
    // Version 2: the device that wrote each record, so that a device's own
    // writes are not sent back to it.
    auto v = c.query("SELECT value FROM server_state WHERE key = 'schema'");
    if (!v.empty() && v[0].str(0) == "1") {
      for (const char *t : {"notes", "collections", "entries", "tombstones"})
        c.exec(std::string("ALTER TABLE ") + t + " ADD COLUMN device TEXT");
      c.exec("UPDATE server_state SET value = '2' WHERE key = 'schema'");
    }
    // Version 3: the page session that wrote each record, so that two tabs
    // of one device see each other's writes.
    v = c.query("SELECT value FROM server_state WHERE key = 'schema'");
    if (!v.empty() && v[0].str(0) == "2") {
      for (const char *t : {"notes", "collections", "entries", "tombstones"})
        c.exec(std::string("ALTER TABLE ") + t + " ADD COLUMN session TEXT");
      c.exec("UPDATE server_state SET value = '3' WHERE key = 'schema'");
    }
  });
}

}  // namespace quelvo
