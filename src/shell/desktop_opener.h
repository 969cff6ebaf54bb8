// Opening an address or a file with the desktop's own program (xdg-open on Linux).
// Safe from any thread.
#pragma once

#include <string>

namespace chorwell {

// Starts the desktop opener on target without waiting for it; false when there is none.
bool OpenWithDesktop(const std::string& target);

}  // namespace chorwell
