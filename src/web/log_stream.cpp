/*
 * Fans each log text out to one bounded queue per open console and turns queued texts into
 * server-sent event bytes. Add, Remove, Broadcast and Size all take the same mutex, and Remove
 * always unregisters a queue before it closes it. A LogStream holds one queue from construction to
 * destruction. Its Next returns the greeting once, then events, then keep-alives, until its queue
 * is closed.
 */
#include "web/log_stream.h"

#include <algorithm>

namespace chorwell {
namespace {

bool IsBlank(std::string_view piece) {
  return std::all_of(piece.begin(), piece.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  });
}

}  // namespace

std::shared_ptr<LogClients::Queue> LogClients::Add() {
  auto queue = std::make_shared<Queue>(kLogQueueCapacity);
  std::lock_guard lock(logClientsMu_);
  clients_.push_back(queue);
  return queue;
}

void LogClients::Remove(const std::shared_ptr<Queue>& queue) {
  {
    std::lock_guard lock(logClientsMu_);
    // Unregistering under the lock before Close means any Broadcast that takes the lock afterwards
    // no longer iterates this queue.
    std::erase(clients_, queue);
  }
  queue->Close();
}

void LogClients::Broadcast(std::string_view text) {
  std::lock_guard lock(logClientsMu_);
  for (const auto& queue : clients_) (void)queue->Push(std::string(text));
}

std::size_t LogClients::Size() const {
  std::lock_guard lock(logClientsMu_);
  return clients_.size();
}

std::string LogEvents(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  // Using <= keeps the piece after the last newline. For example "a\n\nb" yields "a", "" and "b",
  // and returns "data: a\n\ndata: b\n\n". An empty text yields one empty piece and returns "".
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = text.substr(start, end - start);
    if (!IsBlank(piece)) {
      out += "data: ";
      out += piece;
      out += "\n\n";
    }
    start = end + 1;
  }
  return out;
}

LogStream::LogStream(std::shared_ptr<LogClients> clients, std::stop_token stop)
    : clients_(std::move(clients)), queue_(clients_->Add()) {
  // Runs at once when stop was already requested, so a stream that registers while the
  // server is stopping ends as well.
  onStop_ = std::make_unique<std::stop_callback<std::function<void()>>>(
      std::move(stop), std::function<void()>([clients = clients_, queue = queue_] { clients->Remove(queue); }));
}

LogStream::~LogStream() {
  onStop_.reset();  // waits for a stop callback that is running right now
  clients_->Remove(queue_);
}

std::optional<std::string> LogStream::Next(std::chrono::milliseconds idle) {
  if (!greeted_) {
    greeted_ = true;
    return std::string(kLogStreamGreeting);
  }
  auto text = queue_->Pop(idle);
  if (text) return LogEvents(*text);
  // Pop gave no text: a closed queue ends the stream, and an open one gets a keep-alive.
  if (queue_->closed()) return std::nullopt;
  return std::string(kLogStreamKeepAliveComment);
}

}  // namespace chorwell
