/*
 * Implements the test desktop. WindowEvents stores each emitted event under a mutex, so emits from
 * other threads and reads by the test do not race, and it answers lookups by event name or by log
 * text. Desktop starts the App against its temp folder and database handle when it is built and
 * shuts it down when destroyed, hiding stdout both times. Its Ok and Err helpers call methods
 * through the binding table and turn an unexpected outcome into a test failure.
 */
#include "app/desktop_fixture.h"

#include <gtest/gtest.h>

namespace chorwell::testing {

void WindowEvents::Emit(std::string_view event, const std::optional<std::string>& text) {
  std::lock_guard lock(mu_);
  events_.emplace_back(std::string(event), text);
}

std::vector<std::pair<std::string, std::optional<std::string>>> WindowEvents::events() const {
  std::lock_guard lock(mu_);
  return events_;
}

bool WindowEvents::Logged(const std::string& text) const {
  std::lock_guard lock(mu_);
  // Only log-event payloads are searched, and a match is by substring.
  for (const auto& [event, payload] : events_)
    if (event == "log-event" && payload && payload->find(text) != std::string::npos) return true;
  return false;
}

std::size_t WindowEvents::Count(const std::string& event) const {
  std::lock_guard lock(mu_);
  std::size_t n = 0;
  for (const auto& e : events_) n += e.first == event;
  return n;
}

void WindowEvents::Clear() {
  std::lock_guard lock(mu_);
  events_.clear();
}

Desktop::Desktop(std::string mode) : app_(std::make_unique<App>(std::move(mode), dir_.path(), db_)) {
  ::testing::internal::CaptureStdout();
  app_->startup(&window_);
  ::testing::internal::GetCapturedStdout();
}

Desktop::~Desktop() {
  ::testing::internal::CaptureStdout();
  app_->shutdown();
  // The App is reset inside the capture, so output during its destruction is hidden too.
  app_.reset();
  ::testing::internal::GetCapturedStdout();
}

Result<Json> Desktop::Call(const std::string& method, const std::string& args) {
  return app_->bindings().Call(method, Json::parse(args));
}

Json Desktop::Ok(const std::string& method, const std::string& args) {
  auto r = Call(method, args);
  if (!r) {
    ADD_FAILURE() << method << args << ": " << r.error().message;
    // A failed call gives a null Json, so the test can go on once the failure is recorded.
    return Json();
  }
  return *r;
}

std::string Desktop::Err(const std::string& method, const std::string& args) {
  auto r = Call(method, args);
  if (r) {
    ADD_FAILURE() << method << args << " succeeded: " << r->dump();
    return "";
  }
  return r.error().message;
}

std::string Desktop::Setting(const std::string& key) {
  auto r = WithConnection(db_, [&](Connection& c) -> Result<std::string> {
    SQLite::Statement q(c.db(), "SELECT value FROM settings WHERE key_name = ?");
    q.bind(1, key);
    // A missing key gives an empty string, the same as a failed lookup.
    return q.executeStep() ? q.getColumn(0).getString() : std::string();
  });
  return r.value_or("");
}

std::int64_t Desktop::QueryInt(const std::string& sql) {
  auto r = WithConnection(db_, [&](Connection& c) -> Result<std::int64_t> {
    return c.db().execAndGet(sql).getInt64();
  });
  if (!r) ADD_FAILURE() << sql << ": " << r.error().message;
  // Returns -1 on failure, after the failure has been recorded.
  return r.value_or(-1);
}

}  // namespace chorwell::testing
