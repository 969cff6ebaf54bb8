// Fuzz target: EUC-KR conversion both ways (web/euckr). The input is read once as UTF-8
// text for the classic pages and once as EUC-KR bytes from an old browser. Whatever
// converts must convert back to the very same bytes, and ASCII passes unchanged.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/text.h"
#include "fuzz_support.h"
#include "web/euckr.h"

using namespace chorwell;
using fuzz::Check;

namespace {

bool IsAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

void CheckToEucKr(std::string_view utf8) {
  const auto euckr = convertToEUCKR(utf8);
  if (IsAscii(utf8)) Check(euckr.has_value() && *euckr == utf8, "ASCII changed on the way to EUC-KR", utf8);
  if (!euckr) {
    Check(euckr.error().message.starts_with("EUC-KR로 변환할 수 없는 문자: "), "unexpected error",
          euckr.error().message);
    return;
  }
  Check(text::IsValidUtf8(utf8), "invalid UTF-8 converted", utf8);
  const auto back = convertFromEUCKR(*euckr);
  Check(back.has_value() && *back == utf8, "EUC-KR output does not read back", utf8);
}

void CheckFromEucKr(std::string_view euckr) {
  const auto utf8 = convertFromEUCKR(euckr);
  if (!utf8) return;
  Check(text::IsValidUtf8(*utf8), "EUC-KR read as invalid UTF-8", *utf8);
  const auto back = convertToEUCKR(*utf8);
  Check(back.has_value() && *back == euckr, "EUC-KR text does not encode back", euckr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::AsText(data, size);
  CheckToEucKr(input);
  CheckFromEucKr(input);
  return 0;
}
