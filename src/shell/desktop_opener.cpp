#include "shell/desktop_opener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

extern char** environ;

namespace chorwell {

bool OpenWithDesktop(const std::string& target) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return false;
  if (!std::filesystem::exists("/usr/bin/xdg-open")) return false;
  // A short-lived shell starts the opener in the background and exits at once, so the
  // opener belongs to init and we wait for nothing. The target is an argument ("$1"),
  // never part of the command text.
  char* argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
                  const_cast<char*>("/usr/bin/xdg-open \"$1\" >/dev/null 2>&1 &"), const_cast<char*>("sh"),
                  const_cast<char*>(target.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace chorwell
