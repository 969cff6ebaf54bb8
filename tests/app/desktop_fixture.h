// The program as the manager page sees it: App started on a fresh program directory,
// driven through its binding table with JSON arguments, with the window's events
// recorded (log lines arrive as "log-event").
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/binding_table.h"
#include "core/events.h"
#include "support/temp_dir.h"

namespace chorwell::testing {

class WindowEvents final : public EventEmitter {
 public:
  void Emit(std::string_view event, const std::optional<std::string>& text) override;
  std::vector<std::pair<std::string, std::optional<std::string>>> events() const;
  // Whether a "log-event" line contains the text.
  bool Logged(const std::string& text) const;
  std::size_t Count(const std::string& event) const;
  void Clear();

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<std::string, std::optional<std::string>>> events_;
};

class Desktop {
 public:
  // Starts App in a fresh temporary program directory (or the one given).
  explicit Desktop(std::string mode = "main");
  ~Desktop();

  // Calls a bound method with a JSON array text, e.g. Call("GetPost", "[1]").
  Result<Json> Call(const std::string& method, const std::string& args = "[]");
  // The same, failing the test when the call returns an error.
  Json Ok(const std::string& method, const std::string& args = "[]");
  // The error text of a call that must fail.
  std::string Err(const std::string& method, const std::string& args = "[]");

  App& app() { return *app_; }
  Database& db() { return db_; }
  WindowEvents& window() { return window_; }
  const std::filesystem::path& dir() const { return dir_.path(); }
  // A value of the current board's settings table ("" when absent).
  std::string Setting(const std::string& key);
  std::int64_t QueryInt(const std::string& sql);

 private:
  TempDir dir_;
  Database db_;
  WindowEvents window_;
  std::unique_ptr<App> app_;
};

}  // namespace chorwell::testing
