// Canned answers for the stand-in model server: recognises which of the program's
// requests a prompt is (post, comment, reply, nickname, backstory, activity summary,
// connection test) by the fixed texts those prompts carry, and answers with a plausible
// Korean text of that kind, so the board comes alive without a real model.
//
// CannedResponder keeps its own random generator under a mutex; one instance may serve
// any number of threads.
#pragma once

#include <mutex>
#include <random>
#include <string>
#include <string_view>

#include "support/fake_llm_server.h"

namespace chorwell::testing {

enum class PromptKind { kPost, kComment, kReply, kNickname, kBackstory, kSummary, kConnectionTest, kOther };

// The kind of the request whose last user message is prompt.
PromptKind ClassifyPrompt(std::string_view prompt);

class CannedResponder {
 public:
  CannedResponder();
  explicit CannedResponder(std::uint32_t seed) : engine_(seed) {}

  // The reply text for a user prompt.
  std::string Answer(std::string_view prompt);
  // A whole server reply for a recorded chat request.
  FakeReply operator()(const RecordedRequest& request);

 private:
  std::size_t Pick(std::size_t n);
  bool Chance(double p);
  std::string Post(std::string_view prompt);
  std::string Comment(std::string_view prompt);
  std::string Nickname(std::string_view prompt);

  std::mutex mu_;
  std::mt19937 engine_;
};

}  // namespace chorwell::testing
