// chorwell-fake-llm: a stand-in chat-completions server that answers the program's
// requests with canned Korean posts, comments, replies, nicknames, backstories and
// activity summaries, so the board can be watched coming alive without a model.
//
//   chorwell-fake-llm [--port N] [--host ADDRESS]
//
// Listens on 127.0.0.1:1234 by default (port 0 picks a free one), prints the address it
// listens on, and runs until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/canned_replies.h"
#include "support/fake_llm_server.h"

namespace {

int Usage(const char* program) {
  std::fprintf(stderr, "usage: %s [--port N] [--host ADDRESS]\n", program);
  return 2;
}

bool ParsePort(const std::string& text, int& port) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < 0 || value > 65535) return false;
  port = static_cast<int>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace chorwell::testing;
  int port = 1234;
  std::string host = "127.0.0.1";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--port" || arg == "-port") && i + 1 < argc) {
      if (!ParsePort(argv[++i], port)) return Usage(argv[0]);
    } else if ((arg == "--host" || arg == "-host") && i + 1 < argc) {
      host = argv[++i];
    } else {
      return Usage(argv[0]);
    }
  }

  // Block the termination signals before the server thread starts so only sigwait sees them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  CannedResponder responder;
  FakeLLMServer server(port, host);
  if (!server.ok()) {
    std::fprintf(stderr, "cannot listen on %s:%d\n", host.c_str(), port);
    return 1;
  }
  server.SetResponder([&responder](const RecordedRequest& request) { return responder(request); });
  std::printf("chorwell-fake-llm listening on http://%s:%d/v1/chat/completions\n", host.c_str(), server.port());
  std::fflush(stdout);

  int received = 0;
  sigwait(&signals, &received);
  return 0;
}
