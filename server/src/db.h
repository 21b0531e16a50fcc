// The store: one SQL dialect spoken to SQLite or PostgreSQL, with a small
// connection pool. Every statement takes its values as parameters ("?").
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace quelvo {

using Value = std::variant<std::nullptr_t, int64_t, std::string>;

struct Row {
  std::vector<std::optional<std::string>> cols;
  bool isNull(size_t i) const { return !cols.at(i).has_value(); }
  const std::string &str(size_t i) const;
  int64_t num(size_t i) const;
};

struct DbError : std::runtime_error {
  using std::runtime_error::runtime_error;
  bool retry = false;  // a conflict between transactions; running it again may succeed
};

class Conn {
 public:
  virtual ~Conn() = default;
  virtual void exec(const std::string &sql, const std::vector<Value> &params = {}) = 0;
  virtual std::vector<Row> query(const std::string &sql, const std::vector<Value> &params = {}) = 0;
  // Rows changed by the last exec.
  virtual int64_t changes() = 0;
  // write = the transaction will write; SQLite then takes the write lock up front.
  virtual void begin(bool write) = 0;
  virtual void commit() = 0;
  virtual void rollback() = 0;
  // Calls `row` with the first column of each result row, without copying
  // it: for answers built from stored text.
  virtual void scan(const std::string &sql, const std::vector<Value> &params,
                    const std::function<void(const char *, size_t)> &row) = 0;
  // Suffix that locks selected rows until the end of the transaction.
  virtual const char *forUpdate() const = 0;
  // Suffix that keeps selected rows from being locked for update until the
  // end of the transaction.
  virtual const char *forShare() const = 0;
  virtual bool isPostgres() const = 0;
  // Bytes free on the disk that holds the store, or -1 when unknown.
  virtual int64_t freeDiskBytes() = 0;
};

class Pool {
 public:
  Pool(std::function<std::unique_ptr<Conn>()> open, size_t size);
  class Lease {
   public:
    Lease(Pool &p, std::unique_ptr<Conn> c) : pool_(p), conn_(std::move(c)) {}
    Lease(const Lease &) = delete;
    ~Lease();
    Conn *operator->() { return conn_.get(); }
    Conn &operator*() { return *conn_; }
    void discard() { broken_ = true; }

   private:
    Pool &pool_;
    std::unique_ptr<Conn> conn_;
    bool broken_ = false;
  };
  Lease acquire();

 private:
  friend class Lease;
  std::function<std::unique_ptr<Conn>()> open_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::unique_ptr<Conn>> idle_;
  size_t out_ = 0;
  size_t size_;
};

std::unique_ptr<Conn> openSqlite(const std::string &path, bool fullSync);
std::unique_ptr<Conn> openPostgres(const std::string &url);

// Runs `fn` in a transaction, committing at the end and rolling back on any
// exception; conflicts between concurrent transactions are retried.
template <class F>
auto inTransaction(Conn &c, bool write, F &&fn) -> decltype(fn()) {
  for (int attempt = 0;; ++attempt) {
    c.begin(write);
    try {
      if constexpr (std::is_void_v<decltype(fn())>) {
        fn();
        c.commit();
        return;
      } else {
        auto r = fn();
        c.commit();
        return r;
      }
    } catch (DbError &e) {
      try { c.rollback(); } catch (...) {}
      if (!e.retry || attempt >= 4) throw;
    } catch (...) {
      try { c.rollback(); } catch (...) {}
      throw;
    }
  }
}

void migrate(Conn &c);

}  // namespace quelvo
