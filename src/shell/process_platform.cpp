#include "shell/process_platform.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/paths.h"

extern char** environ;

namespace chorwell {
namespace {

// Runs argv and waits for it; its exit status, or -1 when it could not start.
int RunAndWait(std::vector<std::string> args, std::string* startError = nullptr) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    if (startError) *startError = std::strerror(rc);
    return -1;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

Status ProcessPlatform::StartCharacterManager() {
  const auto exe = ExecutablePath();
  if (exe.empty()) return Fail("실행 파일 경로를 확인할 수 없습니다");
  // A short-lived shell starts the program in the background and exits at once, so the
  // new window is independent of this one and nothing waits for it. The arguments are
  // positional parameters, never part of the command text.
  std::vector<std::string> args = {"/bin/sh", "-c", "\"$@\" </dev/null &", "sh", exe.string(),
                                   "-mode",   "char_manager"};
  if (!shell_.empty()) args.insert(args.end(), {"-shell", shell_});
  if (!dir_.empty()) args.insert(args.end(), {"-dir", dir_});
  std::string error;
  const int status = RunAndWait(args, &error);
  if (status != 0) return Fail("캐릭터 관리자 실행 실패: " + (error.empty() ? "exit " + std::to_string(status) : error));
  return Ok();
}

void ProcessPlatform::OpenFileWithDesktop(const std::string& file) {
  if (!std::filesystem::exists("/usr/bin/xdg-open")) return;
  RunAndWait({"/usr/bin/xdg-open", file});
}

}  // namespace chorwell
