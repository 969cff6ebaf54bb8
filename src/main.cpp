// Entry point: reads the command line, builds App and runs it until the operator stops
// the program.
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/options.h"
#include "core/logger.h"
#include "core/paths.h"
#include "shell/bridge.h"
#include "shell/desktop_opener.h"
#include "shell/process_platform.h"

namespace {

// Blocks SIGINT and SIGTERM in every thread and waits for one of them.
void WaitForTermination(const sigset_t& signals) {
  int received = 0;
  sigwait(&signals, &received);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace chorwell;
  const std::string program = std::filesystem::path(argc > 0 ? argv[0] : "chorwell").filename().string();
  const auto parsed = ParseOptions(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  if (parsed.helpRequested) {
    ConsoleError(UsageText(program));
    return 0;
  }
  if (!parsed.options) {
    ConsoleError(parsed.error + "\n" + UsageText(program));
    return 2;
  }
  const Options& opts = *parsed.options;

  // Block the termination signals before any thread starts so only sigwait sees them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  ConsoleError("[DEBUG] Main function started. Mode: " + opts.mode + "\n");
  const std::filesystem::path dir = opts.dir.empty() ? ExecutableDir() : std::filesystem::absolute(opts.dir);
  App app(opts.mode, dir);
  ConsoleError("[DEBUG] App instance created\n");

  // The manager page is served by the bridge; this build shows it in the desktop's
  // browser (the address carries the bridge token).
  Bridge bridge(app.bindings());
  if (auto st = bridge.Start(); !st) {
    ConsoleError("Error: " + st.error().message + "\n");
    return 1;
  }
  ProcessPlatform platform(opts.shell, dir.string());
  app.setFileDialogs(&bridge.pageDialogs());
  app.setPlatform(&platform);
  app.startup(&bridge);
  const std::string url = bridge.ManagerUrl();
  ConsoleWrite("manager: " + url + "\n");
  OpenWithDesktop(url);

  WaitForTermination(signals);
  app.shutdown();
  bridge.Stop();
  return 0;
}
