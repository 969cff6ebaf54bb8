// Where the program lives: the directory of the running executable.
// Pure lookups; safe from any thread.
#pragma once

#include <filesystem>

namespace chorwell {

// Path of the running executable; empty when it cannot be determined.
std::filesystem::path ExecutablePath();
// Directory of the running executable, or the working directory when unknown.
std::filesystem::path ExecutableDir();

}  // namespace chorwell
