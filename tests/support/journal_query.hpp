// The journal's rows as the tests read them back, through a read-only
// connection of their own: each column as text, NULL as none.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qorvane::testing {

using JournalRows = std::vector<std::vector<std::optional<std::string>>>;

// The rows `sql` selects from the journal at `db`, `param` bound to ?1 when
// the statement has it. Empty when the file cannot be opened or the
// statement fails.
inline JournalRows journal_query(const std::filesystem::path& db, const std::string& sql,
                                 const std::string& param = "") {
  JournalRows rows;
  sqlite3* handle = nullptr;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(handle, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
    if (sqlite3_bind_parameter_count(stmt) > 0) sqlite3_bind_text(stmt, 1, param.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::vector<std::optional<std::string>> row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const unsigned char* text = sqlite3_column_text(stmt, i);
        row.push_back(text ? std::optional<std::string>(reinterpret_cast<const char*>(text)) : std::nullopt);
      }
      rows.push_back(std::move(row));
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close_v2(handle);
  return rows;
}

// The same rows with NULL written as `null`.
inline std::vector<std::vector<std::string>> journal_text(const std::filesystem::path& db, const std::string& sql,
                                                          const std::string& param = "",
                                                          const std::string& null = "NULL") {
  std::vector<std::vector<std::string>> rows;
  for (const auto& row : journal_query(db, sql, param)) {
    auto& out = rows.emplace_back();
    for (const auto& cell : row) out.push_back(cell.value_or(null));
  }
  return rows;
}

}  // namespace qorvane::testing
