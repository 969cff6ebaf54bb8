// The desktop window: a GTK 3 window holding a WebKitGTK view of the manager page, with
// native file dialogs. The window itself lives in the module chorwell-window.so beside
// the program (window/window_module.h), loaded on first use, so browser mode never maps
// GTK or WebKitGTK. Available() tells whether the module is there and a display exists;
// otherwise the manager is shown in a browser.
//
// Thread-safety: Run runs the GTK main loop on the calling (main) thread until the
// window closes or a termination signal arrives. dialogs() may be used from any thread:
// each dialog runs on the GTK main thread while the caller waits for the answer.
#pragma once

#include <memory>
#include <string>

#include "core/error.h"
#include "core/file_dialogs.h"

namespace chorwell {

struct WindowOptions {
  std::string title;
  int width = 900, height = 700;
  int minWidth = 900, minHeight = 700;
  std::string dataDir = "./webview_data";  // the web view's own data
};

class DesktopWindow {
 public:
  DesktopWindow();
  ~DesktopWindow();
  DesktopWindow(const DesktopWindow&) = delete;
  DesktopWindow& operator=(const DesktopWindow&) = delete;

  // Whether this build has the window backend and a display to show it on.
  static bool Available();

  // Opens the window on url and runs until it is closed.
  Status Run(const WindowOptions& options, const std::string& url);
  // Native open/save dialogs, parented to the window while it is open.
  FileDialogs& dialogs();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace chorwell
