// The desktop shell's file dialogs, as an interface the services can call.
//
// Each call returns the chosen path, empty text when the operator cancels, or an error of
// the dialog. The shell provides the real dialogs (native, or asked in the page); tests
// script them. Implementations decide their own thread-safety and may block until the
// operator answers.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"

namespace chorwell {

struct FileFilter {
  std::string displayName;  // e.g. "Text Files (*.txt)"
  std::string pattern;      // e.g. "*.txt"
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  virtual Result<std::string> OpenFile(const std::string& title, const std::vector<FileFilter>& filters) = 0;
  virtual Result<std::string> SaveFile(const std::string& title, const std::string& proposedName,
                                       const std::vector<FileFilter>& filters) = 0;
};

}  // namespace chorwell
