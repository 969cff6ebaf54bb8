// The desktop platform on Linux: the character manager as a second process of this
// program, and files opened with the desktop's opener (xdg-open). Stateless apart from
// the options it passes on; safe from any thread.
#pragma once

#include <string>

#include "app/desktop_platform.h"

namespace chorwell {

class ProcessPlatform final : public DesktopPlatform {
 public:
  // shell and dir are the running program's -shell and -dir values, passed on.
  ProcessPlatform(std::string shell, std::string dir) : shell_(std::move(shell)), dir_(std::move(dir)) {}

  Status StartCharacterManager() override;
  void OpenFileWithDesktop(const std::string& file) override;

 private:
  std::string shell_;
  std::string dir_;
};

}  // namespace chorwell
