// Entry point: reads the command line, builds App and shows the manager — in a desktop
// window when one can be shown, else in the desktop's browser — until the operator
// closes it or the program receives SIGINT or SIGTERM.
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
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
#include "shell/window.h"

namespace {

using namespace chorwell;

// The write end of the pipe that the termination handler wakes the main thread through.
// Libraries may start threads of their own before main, so blocking the signals cannot
// cover every thread; a handler runs on whichever thread receives the signal.
int g_terminationPipe = -1;

void OnTerminationSignal(int) {
  const char byte = 1;
  (void)!write(g_terminationPipe, &byte, 1);
}

// Installs the handler for SIGINT and SIGTERM; returns the read end of its pipe.
int InstallTerminationHandler() {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  g_terminationPipe = fds[1];
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  return fds[0];
}

void WaitForTermination(int pipeReadEnd) {
  char byte = 0;
  while (read(pipeReadEnd, &byte, 1) < 0 && errno == EINTR) {
  }
}

WindowOptions WindowOptionsFor(const std::string& mode) {
  WindowOptions w;
  if (mode == "char_manager") {
    w.title = "AI 캐릭터 관리자 - Quorvane Chorwell";
    w.width = 1600, w.height = 900, w.minWidth = 1600, w.minHeight = 800;
  } else {
    w.title = "Quorvane Chorwell";
    w.width = 900, w.height = 700, w.minWidth = 900, w.minHeight = 700;
  }
  return w;
}

// Runs the manager in a window until it closes.
Status RunWindowShell(App& app, Bridge& bridge, DesktopPlatform& platform) {
  DesktopWindow window;
  app.setFileDialogs(&window.dialogs());
  app.setPlatform(&platform);
  app.startup(&bridge);
  Status st = window.Run(WindowOptionsFor(app.GetAppMode()), bridge.ManagerUrl());
  app.shutdown();
  return st;
}

// Prints the manager address, opens it in the desktop's browser when there is one, and
// waits for SIGINT or SIGTERM.
void RunBrowserShell(App& app, Bridge& bridge, DesktopPlatform& platform, int terminationPipe) {
  app.setFileDialogs(&bridge.pageDialogs());
  app.setPlatform(&platform);
  app.startup(&bridge);
  const std::string url = bridge.ManagerUrl();
  ConsoleWrite("manager: " + url + "\n");
  OpenWithDesktop(url);
  WaitForTermination(terminationPipe);
  app.shutdown();
}

}  // namespace

int main(int argc, char** argv) {
  // Two malloc arenas instead of glibc's eight per core: each of the web board's worker
  // threads would otherwise keep an arena of its own, full of freed memory.
  mallopt(M_ARENA_MAX, 2);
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
  const bool useWindow = opts.shell == "window" || (opts.shell == "auto" && DesktopWindow::Available());

  std::signal(SIGPIPE, SIG_IGN);
  // The window installs its own handlers; browser mode waits on this one.
  const int terminationPipe = useWindow ? -1 : InstallTerminationHandler();

  ConsoleError("[DEBUG] Main function started. Mode: " + opts.mode + "\n");
  const std::filesystem::path dir = opts.dir.empty() ? ExecutableDir() : std::filesystem::absolute(opts.dir);
  App app(opts.mode, dir);
  ConsoleError("[DEBUG] App instance created\n");

  Bridge bridge(app.bindings());
  if (auto st = bridge.Start(); !st) {
    ConsoleError("Error: " + st.error().message + "\n");
    return 1;
  }
  ProcessPlatform platform(useWindow ? "window" : "browser", dir.string());
  Status result = Ok();
  if (useWindow) {
    result = RunWindowShell(app, bridge, platform);
  } else {
    RunBrowserShell(app, bridge, platform, terminationPipe);
  }
  bridge.Stop();
  if (!result) ConsoleError("Error: " + result.error().message + "\n");
  return 0;
}
