// The avatar catalogue: names of the portrait pictures compiled into the program under
// "avarta/male" and "avarta/female", by gender.
//
// Owns nothing; reads the embedded resources, which never change. Safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace chorwell {

// Picture file names for a gender ("male" or "남성", "female" or "여성"), in the folder's
// name order; an empty list for any other text. A missing folder is an error. Prints
// "[DEBUG] …" lines to standard output as it goes.
Result<std::vector<std::string>> GetAvatarImages(std::string_view gender);

}  // namespace chorwell
