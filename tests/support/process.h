// Runs the built program as a child process for end-to-end tests: standard output is
// read through a pipe, standard error goes to a file.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace chorwell::testing {

class ChildProcess {
 public:
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const std::filesystem::path& stderrFile);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Reads standard output until a line containing `marker` arrives (true) or the output
  // ends (false). Everything read so far is kept in output().
  bool ReadUntil(const std::string& marker);
  void Signal(int signal);
  // Reads the rest of standard output and waits for the exit; the exit status, or 128
  // plus the signal number when a signal ended it.
  int Wait();
  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
  std::size_t scanned_ = 0;
};

// The path of the program built in this build tree.
std::string ProgramPath();

}  // namespace chorwell::testing
