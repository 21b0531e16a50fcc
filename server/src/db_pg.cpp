/*
 * Implements the store's connection interface over libpq. Each SQL text with "?" placeholders is
 * rewritten to numbered form, prepared once per session under a generated name, and executed with
 * text parameters. exec, query and scan all go through execute, which also records the row count
 * that changes returns. Errors become DbError and are flagged for retry on a serialization failure
 * or a deadlock, so inTransaction can run the transaction again.
 */
#include <libpq-fe.h>

#include <unordered_map>

#include "db.h"

namespace quelvo {

namespace {

// "?" placeholders become $1, $2, ...; quoted text is left alone.
std::string numbered(const std::string &sql) {
  std::string out;
  out.reserve(sql.size() + 16);
  // Example: "a = ? AND b = '?'" becomes "a = $1 AND b = '?'". The second "?" sits inside quotes,
  // and n counts only placeholders outside them.
  int n = 0;
  bool quoted = false;
  for (char c : sql) {
    if (c == '\'') quoted = !quoted;
    if (c == '?' && !quoted) out += "$" + std::to_string(++n);
    else out.push_back(c);
  }
  return out;
}

class PgConn : public Conn {
 public:
  explicit PgConn(const std::string &url) {
    pg_ = PQconnectdb(url.c_str());
    if (PQstatus(pg_) != CONNECTION_OK) {
      std::string msg = PQerrorMessage(pg_);
      PQfinish(pg_);
      pg_ = nullptr;
      throw DbError("cannot connect to PostgreSQL: " + msg);
    }
    // Notices below warning level are not sent to this client. The result is cleared without
    // checking it.
    PGresult *r = PQexec(pg_, "SET client_min_messages = warning");
    PQclear(r);
  }
  ~PgConn() override {
    if (pg_) PQfinish(pg_);
  }

  void exec(const std::string &sql, const std::vector<Value> &params) override { run(sql, params, nullptr); }
  std::vector<Row> query(const std::string &sql, const std::vector<Value> &params) override {
    std::vector<Row> rows;
    run(sql, params, &rows);
    return rows;
  }
  int64_t changes() override { return changes_; }
  // The write flag matters only to SQLite and is ignored here.
  void begin(bool) override { run("BEGIN", {}, nullptr); }
  void commit() override { run("COMMIT", {}, nullptr); }
  void rollback() override {
    // ROLLBACK is sent only while a transaction is open or failed. Calling this after a failed
    // BEGIN or after a COMMIT therefore sends nothing and raises nothing.
    if (PQtransactionStatus(pg_) != PQTRANS_IDLE) {
      PGresult *r = PQexec(pg_, "ROLLBACK");
      PQclear(r);
    }
  }
  const char *forUpdate() const override { return " FOR UPDATE"; }
  const char *forShare() const override { return " FOR SHARE"; }
  void scan(const std::string &sql, const std::vector<Value> &params,
            const std::function<void(const char *, size_t)> &row) override {
    PGresult *r = execute(sql, params);
    int n = PQntuples(r);
    // The result is cleared on both paths, so a throwing callback does not leak it. The pointers
    // given to row are valid only until it is cleared.
    try {
      for (int i = 0; i < n; ++i) row(PQgetvalue(r, i, 0), static_cast<size_t>(PQgetlength(r, i, 0)));
    } catch (...) {
      PQclear(r);
      throw;
    }
    PQclear(r);
  }
  bool isPostgres() const override { return true; }
  int64_t freeDiskBytes() override { return -1; }

 private:
  PGresult *execute(const std::string &sql, const std::vector<Value> &params) {
    // A dropped connection is reset once. Prepared statements belonged to the old session, so the
    // name cache is emptied and each statement is prepared again on first use, numbered from q0
    // again.
    if (PQstatus(pg_) != CONNECTION_OK) {
      PQreset(pg_);
      names_.clear();
      if (PQstatus(pg_) != CONNECTION_OK) throw DbError("PostgreSQL connection lost");
    }
    auto it = names_.find(sql);
    std::string name;
    if (it == names_.end()) {
      name = "q" + std::to_string(names_.size());
      PGresult *p = PQprepare(pg_, name.c_str(), numbered(sql).c_str(), 0, nullptr);
      bool ok = PQresultStatus(p) == PGRES_COMMAND_OK;
      std::string msg = ok ? "" : PQresultErrorMessage(p);
      PQclear(p);
      if (!ok) throw DbError("prepare: " + msg);
      names_.emplace(sql, name);
    } else {
      name = it->second;
    }
    // text keeps the decimal form of each integer alive until PQexecPrepared returns. A null Value
    // leaves its pointer null, which libpq sends as SQL NULL.
    std::vector<std::string> text(params.size());
    std::vector<const char *> values(params.size(), nullptr);
    for (size_t i = 0; i < params.size(); ++i) {
      if (auto *n = std::get_if<int64_t>(&params[i])) {
        text[i] = std::to_string(*n);
        values[i] = text[i].c_str();
      } else if (auto *s = std::get_if<std::string>(&params[i])) {
        // Text goes to PostgreSQL as C strings: one holding NUL would be cut
        // short and could stand for another value.
        if (s->find('\0') != std::string::npos) throw DbError("text with NUL for PostgreSQL");
        values[i] = s->c_str();
      }
    }
    PGresult *r = PQexecPrepared(pg_, name.c_str(), static_cast<int>(params.size()), values.data(), nullptr,
                                 nullptr, 0);
    auto st = PQresultStatus(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
      const char *code = PQresultErrorField(r, PG_DIAG_SQLSTATE);
      DbError e(std::string("query: ") + PQresultErrorMessage(r));
      // SQLSTATE 40001 is a serialization failure and 40P01 a detected deadlock. Only these two
      // mark the error retryable.
      e.retry = code && (std::string(code) == "40001" || std::string(code) == "40P01");
      PQclear(r);
      throw e;
    }
    const char *ct = PQcmdTuples(r);
    // PQcmdTuples gives an empty string for commands without a row count, such as BEGIN, and that
    // is recorded as 0.
    changes_ = ct && *ct ? std::stoll(ct) : 0;
    return r;
  }

  void run(const std::string &sql, const std::vector<Value> &params, std::vector<Row> *rows) {
    PGresult *r = execute(sql, params);
    if (rows) {
      int n = PQntuples(r), m = PQnfields(r);
      rows->reserve(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) {
        Row row;
        row.cols.reserve(static_cast<size_t>(m));
        for (int j = 0; j < m; ++j) {
          if (PQgetisnull(r, i, j)) row.cols.emplace_back(std::nullopt);
          else row.cols.emplace_back(std::string(PQgetvalue(r, i, j), static_cast<size_t>(PQgetlength(r, i, j))));
        }
        rows->push_back(std::move(row));
      }
    }
    PQclear(r);
  }

  PGconn *pg_ = nullptr;
  int64_t changes_ = 0;
  // Maps the SQL text as given (with "?") to its prepared statement name.
  std::unordered_map<std::string, std::string> names_;
};

}  // namespace

std::unique_ptr<Conn> openPostgres(const std::string &url) { return std::make_unique<PgConn>(url); }

}  // namespace quelvo
