// Small helpers the board services use around SQLite statements.
//
// Text columns read as "" when NULL, time columns (SQLite CURRENT_TIMESTAMP text) as the
// unset time when NULL or unreadable. UsedStatement resets a cached statement when the
// operation is done with it, so no half-stepped statement keeps a read transaction open
// on a pooled connection. Attempt runs one step and turns a library exception into the
// step's wrapped error. ForEachReadableRow skips rows whose reading throws.
// Stateless; used on one leased connection at a time.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include "core/error.h"
#include "core/time.h"
#include "database/database.h"

namespace chorwell::sqlrows {

inline std::string Text(const SQLite::Column& column) {
  return column.isNull() ? std::string() : column.getString();
}

inline TimePoint Time(const SQLite::Column& column) {
  return column.isNull() ? TimePoint{} : ParseSqliteTime(column.getString());
}

// A cached statement of a connection, reset (cursor closed) when the scope ends.
class UsedStatement {
 public:
  UsedStatement(Connection& conn, const std::string& sql) : stmt_(conn.Prepare(sql)) {}
  ~UsedStatement() { stmt_.tryReset(); }
  UsedStatement(const UsedStatement&) = delete;
  UsedStatement& operator=(const UsedStatement&) = delete;

  SQLite::Statement* operator->() const { return &stmt_; }
  SQLite::Statement& operator*() const { return stmt_; }

 private:
  SQLite::Statement& stmt_;
};

// Runs f(); a thrown exception becomes "prefix: <its text>".
template <class F>
auto Attempt(const std::string& prefix, F&& f) -> Result<std::invoke_result_t<F>> {
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
      f();
      return {};
    } else {
      return f();
    }
  } catch (const std::exception& e) {
    return FailWrap(prefix, Error(e.what()));
  }
}

// Steps through every row of stmt; read(stmt) turns the current row into a value that
// is handed to keep(value). A row whose reading throws is left out; a failing step
// throws to the caller (the statement itself failed).
template <class Read, class Keep>
void ForEachReadableRow(SQLite::Statement& stmt, Read&& read, Keep&& keep) {
  while (stmt.executeStep()) {
    std::optional<std::invoke_result_t<Read, SQLite::Statement&>> value;
    try {
      value.emplace(read(stmt));
    } catch (const std::exception&) {
      continue;
    }
    keep(std::move(*value));
  }
}

}  // namespace chorwell::sqlrows
