// What App asks of the operating system through the desktop shell: starting the
// character manager as a second process and opening a file with its program. The shell
// implements it; tests record the calls. Implementations must be safe from any thread.
#pragma once

#include <string>

#include "core/error.h"

namespace chorwell {

class DesktopPlatform {
 public:
  virtual ~DesktopPlatform() = default;
  // Starts this program again with "-mode char_manager" (and the running shell and
  // program-directory options), without waiting for it.
  virtual Status StartCharacterManager() = 0;
  // Opens a file of the working directory with its associated program and waits until
  // the opener ends; failures are ignored.
  virtual void OpenFileWithDesktop(const std::string& file) = 0;
};

}  // namespace chorwell
