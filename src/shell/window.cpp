/*
 * Shows the desktop window and its native file dialogs through a separately built window module
 * that is loaded with dlopen from the program's own folder. LoadWindowModule resolves the two
 * entry points once, in a static initializer, and keeps the module only when both are found;
 * otherwise Run and the dialogs fail with kNoWindow. Text comes back from the module through the
 * StoreText callback into a std::string owned by the caller.
 */
#include "shell/window.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "window/window_module.h"

namespace chorwell {
namespace {

constexpr const char* kNoWindow = "이 빌드에는 창 표시 기능이 없습니다";

// The window module, loaded once on first use from the program's own folder and kept
// for the life of the process (GTK cannot be unloaded).
struct WindowModule {
  ChorwellWindowRun run = nullptr;
  ChorwellWindowAsk ask = nullptr;
};

std::filesystem::path ProgramFolder() {
  std::error_code ec;
  // Resolves the running executable through /proc/self/exe; if that fails, it falls back to the
  // current directory.
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path(".") : self.parent_path();
}

const WindowModule& LoadWindowModule() {
  static const WindowModule module = [] {
    WindowModule m;
    const std::string path = (ProgramFolder() / CHORWELL_WINDOW_MODULE_NAME).string();
    // RTLD_NOW resolves every symbol at load time, so a module with missing dependencies fails
    // here instead of later, and the handle is never closed.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return m;
    m.run = reinterpret_cast<ChorwellWindowRun>(::dlsym(handle, CHORWELL_WINDOW_RUN_SYMBOL));
    m.ask = reinterpret_cast<ChorwellWindowAsk>(::dlsym(handle, CHORWELL_WINDOW_ASK_SYMBOL));
    // If either symbol is missing, both are cleared, so callers need to test only one pointer.
    if (!m.run || !m.ask) m = WindowModule{};
    return m;
  }();
  return module;
}

bool ModuleFileExists() {
  std::error_code ec;
  return std::filesystem::is_regular_file(ProgramFolder() / CHORWELL_WINDOW_MODULE_NAME, ec);
}

// A null text from the module is stored as an empty string.
void StoreText(void* context, const char* text) { *static_cast<std::string*>(context) = text ? text : ""; }

}  // namespace

class DesktopWindow::Impl final : public FileDialogs {
 public:
  Result<std::string> OpenFile(const std::string& title, const std::vector<FileFilter>& filters) override {
    return Ask(false, title, "", filters);
  }
  Result<std::string> SaveFile(const std::string& title, const std::string& proposedName,
                               const std::vector<FileFilter>& filters) override {
    return Ask(true, title, proposedName, filters);
  }

 private:
  static Result<std::string> Ask(bool save, const std::string& title, const std::string& proposedName,
                                 const std::vector<FileFilter>& filters) {
    const WindowModule& module = LoadWindowModule();
    if (!module.ask) return Fail(kNoWindow);
    std::vector<const char*> names, patterns;
    for (const auto& f : filters) {
      names.push_back(f.displayName.c_str());
      patterns.push_back(f.pattern.c_str());
    }
    std::string text;
    // The name and pattern arrays point into the caller's strings, which stay valid for this call.
    // The result is negative for an error (text holds the message), positive when a path was
    // chosen, and zero when the dialog was cancelled, which is returned as an empty string.
    const int answer = module.ask(save ? 1 : 0, title.c_str(), proposedName.c_str(), static_cast<int>(filters.size()),
                                  names.data(), patterns.data(), StoreText, &text);
    if (answer < 0) return Fail(text);
    return answer > 0 ? text : std::string();
  }
};

bool DesktopWindow::Available() {
  // Checks only that the module file exists; a module that fails to load is reported later, by
  // Run.
  return (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")) && ModuleFileExists();
}

DesktopWindow::DesktopWindow() : impl_(std::make_unique<Impl>()) {}
DesktopWindow::~DesktopWindow() = default;

Status DesktopWindow::Run(const WindowOptions& options, const std::string& url) {
  const WindowModule& module = LoadWindowModule();
  if (!module.run) return Fail(kNoWindow);
  const ChorwellWindowOptions c{options.title.c_str(), options.width,           options.height, options.minWidth,
                                options.minHeight,     options.dataDir.c_str(), url.c_str()};
  std::string error;
  // A non-zero return fails with whatever error text the module stored through StoreText.
  if (module.run(&c, StoreText, &error) != 0) return Fail(error);
  return Ok();
}

FileDialogs& DesktopWindow::dialogs() { return *impl_; }

}  // namespace chorwell
