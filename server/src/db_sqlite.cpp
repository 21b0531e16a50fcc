/*
 * Implements the store's connection interface over SQLite in WAL mode. Each statement text is
 * prepared once per connection and kept in cache_; prepare binds it, and run and scan step it to
 * the end, then reset it and clear its bindings. A write transaction first takes a mutex shared by
 * all connections to the same path, then BEGIN IMMEDIATE. release hands the mutex back after
 * commit, rollback or a failed begin. Errors become DbError and are flagged for retry on
 * SQLITE_BUSY or SQLITE_LOCKED.
 */
#include <sqlite3.h>
#include <sys/statvfs.h>

#include <mutex>
#include <unordered_map>

#include "db.h"

namespace quelvo {

namespace {

// Writers of one database file take turns on this mutex before asking SQLite
// for its write lock. SQLite's own busy handler polls with sleeps of up to
// 100 ms, which under many concurrent writers wastes most of the time asleep.
std::shared_ptr<std::mutex> writerMutex(const std::string &path) {
  // The registry holds weak pointers. A path's mutex lives while some connection holds it; once
  // none does, lock() yields null and the next opener gets a fresh one.
  static std::mutex registryMu;
  static std::unordered_map<std::string, std::weak_ptr<std::mutex>> registry;
  std::lock_guard g(registryMu);
  auto m = registry[path].lock();
  if (!m) {
    m = std::make_shared<std::mutex>();
    registry[path] = m;
  }
  return m;
}

class SqliteConn : public Conn {
 public:
  SqliteConn(const std::string &path, bool fullSync) : path_(path), writers_(writerMutex(path)) {
    // With NOMUTEX, SQLite does no locking of its own on this handle, so each connection must be
    // used by one thread at a time.
    int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
      // A failed open may still return a handle that carries the message, and it must be closed. A
      // null handle means allocation failed.
      std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      db_ = nullptr;
      throw DbError("cannot open " + path + ": " + msg);
    }
    // A connection waits up to 15 s on a locked file before SQLITE_BUSY surfaces as a retryable
    // error.
    sqlite3_busy_timeout(db_, 15000);
    raw("PRAGMA journal_mode=WAL");
    raw(fullSync ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
    raw("PRAGMA foreign_keys=OFF");
    // Deleted rows are overwritten, not only unlinked: once a profile switches
    // to encryption, its readable notes must not linger in free pages.
    raw("PRAGMA secure_delete=ON");
    // Every worker has a connection, and a write elsewhere empties the caches
    // of all the others anyway: a small cache per connection keeps memory flat.
    raw("PRAGMA cache_size=-512");
  }
  ~SqliteConn() override {
    release();
    for (auto &[k, s] : cache_) sqlite3_finalize(s);
    sqlite3_close(db_);
  }

  void exec(const std::string &sql, const std::vector<Value> &params) override { run(sql, params, nullptr); }

  std::vector<Row> query(const std::string &sql, const std::vector<Value> &params) override {
    std::vector<Row> rows;
    run(sql, params, &rows);
    return rows;
  }

  int64_t changes() override { return sqlite3_changes(db_); }

  void begin(bool write) override {
    if (write) {
      // The mutex is taken before BEGIN IMMEDIATE, so writers in this process queue here rather
      // than in SQLite's busy handler. holding_ tells release to unlock it.
      writers_->lock();
      holding_ = true;
    }
    try {
      raw(write ? "BEGIN IMMEDIATE" : "BEGIN");
    } catch (...) {
      release();
      throw;
    }
  }
  void commit() override {
    // If COMMIT throws, the mutex stays held. inTransaction then calls rollback, which releases
    // it.
    raw("COMMIT");
    release();
  }
  void rollback() override {
    // Autocommit mode means no transaction is open, so ROLLBACK is skipped, but the mutex is still
    // released.
    if (!sqlite3_get_autocommit(db_)) {
      try {
        raw("ROLLBACK");
      } catch (...) {
        release();
        throw;
      }
    }
    release();
  }
  // BEGIN IMMEDIATE already holds the database write lock for the whole transaction, so both
  // suffixes are empty.
  const char *forUpdate() const override { return ""; }
  const char *forShare() const override { return ""; }
  void scan(const std::string &sql, const std::vector<Value> &params,
            const std::function<void(const char *, size_t)> &row) override {
    sqlite3_stmt *st = prepare(sql, params);
    for (;;) {
      int rc = sqlite3_step(st);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) {
        sqlite3_reset(st);
        fail(rc, "step");
      }
      const unsigned char *t = sqlite3_column_text(st, 0);
      row(reinterpret_cast<const char *>(t), static_cast<size_t>(sqlite3_column_bytes(st, 0)));
    }
    // Resetting ends the statement's read, so it keeps no snapshot between calls. Clearing the
    // bindings drops pointers into params.
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
  }
  bool isPostgres() const override { return false; }
  int64_t freeDiskBytes() override {
    struct statvfs st {};
    if (statvfs(path_.c_str(), &st) != 0) return -1;
    // Free blocks available to unprivileged users times the fragment size. For example, 1,000,000
    // blocks of 4096 bytes give 4,096,000,000 bytes.
    return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
  }

 private:
  void fail(int rc, const std::string &what) {
    DbError e(what + ": " + sqlite3_errmsg(db_));
    e.retry = rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
    throw e;
  }

  void raw(const char *sql) {
    char *err = nullptr;
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
      std::string m = err ? err : "error";
      sqlite3_free(err);
      DbError e(std::string(sql) + ": " + m);
      e.retry = rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
      throw e;
    }
  }

  sqlite3_stmt *prepare(const std::string &sql, const std::vector<Value> &params) {
    sqlite3_stmt *st = nullptr;
    auto it = cache_.find(sql);
    if (it != cache_.end()) {
      st = it->second;
    } else {
      int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr);
      if (rc != SQLITE_OK) fail(rc, "prepare");
      cache_.emplace(sql, st);
    }
    // A cached statement is reset before binding, in case an earlier run left it mid-step.
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    for (size_t i = 0; i < params.size(); ++i) {
      int idx = static_cast<int>(i + 1);
      const auto &p = params[i];
      if (std::holds_alternative<std::nullptr_t>(p)) sqlite3_bind_null(st, idx);
      else if (auto *n = std::get_if<int64_t>(&p)) sqlite3_bind_int64(st, idx, *n);
      else {
        const auto &s = std::get<std::string>(p);
        // SQLITE_STATIC binds without copying, so params must outlive stepping. run and scan both
        // reset and clear the bindings before returning.
        sqlite3_bind_text(st, idx, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
      }
    }
    return st;
  }

  void run(const std::string &sql, const std::vector<Value> &params, std::vector<Row> *rows) {
    sqlite3_stmt *st = prepare(sql, params);
    for (;;) {
      int rc = sqlite3_step(st);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) {
        sqlite3_reset(st);
        fail(rc, "step");
      }
      if (!rows) continue;
      Row r;
      int n = sqlite3_column_count(st);
      r.cols.reserve(n);
      for (int i = 0; i < n; ++i) {
        if (sqlite3_column_type(st, i) == SQLITE_NULL) {
          r.cols.emplace_back(std::nullopt);
        } else {
          // Each non-NULL column is read as text, so integers arrive as decimal strings that
          // Row::num parses back.
          const unsigned char *t = sqlite3_column_text(st, i);
          int len = sqlite3_column_bytes(st, i);
          r.cols.emplace_back(std::string(reinterpret_cast<const char *>(t), static_cast<size_t>(len)));
        }
      }
      rows->push_back(std::move(r));
    }
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
  }

  void release() {
    if (holding_) {
      holding_ = false;
      writers_->unlock();
    }
  }

  sqlite3 *db_ = nullptr;
  std::string path_;
  std::shared_ptr<std::mutex> writers_;
  bool holding_ = false;
  // Prepared statements keyed by SQL text, finalized in the destructor.
  std::unordered_map<std::string, sqlite3_stmt *> cache_;
};

}  // namespace

std::unique_ptr<Conn> openSqlite(const std::string &path, bool fullSync) {
  return std::make_unique<SqliteConn>(path, fullSync);
}

}  // namespace quelvo
