#include "web/euckr.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <array>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

namespace chorwell {
namespace {

// ICU's "windows-949" is code page 949 with all Hangul syllables; its "EUC-KR" and "cp949"
// names are narrower tables.
constexpr const char* kConverterName = "windows-949";
constexpr std::size_t kChunk = 4096;

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// Stops at every unmappable or invalid character. ICU's own stop callback silently skips
// "default ignorable" characters (U+200B, U+FEFF, variation selectors, ...), which would
// drop them from the page; leaving the error set stops on them too.
void StopOnEveryFailure(const void*, UConverterFromUnicodeArgs*, const UChar*, int32_t, UChar32,
                        UConverterCallbackReason, UErrorCode*) {}

std::string CodePointText(UChar32 cp) { return fmt::format("U+{:04X}", static_cast<unsigned>(cp)); }

Error Unconvertible(const std::string& what) { return Error("EUC-KR로 변환할 수 없는 문자: " + what); }

// code page 949 in ICU also maps U+0080 and private-use characters (U+E000..U+F8FF), which
// the browsers' EUC-KR refuses. In UTF-8 these start with C2 80, EE, or EF 80..A3; those
// byte pairs occur in no other well-formed text, so finding one is enough to refuse.
std::optional<std::size_t> FindRefusedByte(std::string_view s) {
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0xC2) continue;
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    if ((b0 == 0xC2 && b1 == 0x80) || b0 == 0xEE || (b0 == 0xEF && b1 >= 0x80 && b1 <= 0xA3)) return i;
  }
  if (!s.empty() && static_cast<unsigned char>(s.back()) == 0xEE) return s.size() - 1;
  return std::nullopt;
}

std::string DescribeAt(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 == 0xC2) return "U+0080";
  if (i + 2 < s.size()) {
    const UChar32 cp = ((b0 & 0x0F) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3F) << 6) |
                       (static_cast<unsigned char>(s[i + 2]) & 0x3F);
    return CodePointText(cp);
  }
  return "잘못된 UTF-8";
}

std::string DescribeFailure(UConverter* target) {
  std::array<UChar, 4> bad{};
  int8_t len = static_cast<int8_t>(bad.size());
  UErrorCode e = U_ZERO_ERROR;
  ucnv_getInvalidUChars(target, bad.data(), &len, &e);
  if (U_FAILURE(e) || len <= 0) return "잘못된 UTF-8";
  UChar32 cp = bad[0];
  if (len >= 2 && U16_IS_LEAD(bad[0]) && U16_IS_TRAIL(bad[1])) cp = U16_GET_SUPPLEMENTARY(bad[0], bad[1]);
  return CodePointText(cp);
}

}  // namespace

Result<std::string> convertToEUCKR(std::string_view utf8) {
  if (const auto refused = FindRefusedByte(utf8)) return std::unexpected(Unconvertible(DescribeAt(utf8, *refused)));

  UErrorCode e = U_ZERO_ERROR;
  ConverterPtr target(ucnv_open(kConverterName, &e));
  if (U_FAILURE(e)) return Fail(std::string("EUC-KR 변환기를 열 수 없습니다: ") + u_errorName(e));
  e = U_ZERO_ERROR;
  ConverterPtr source(ucnv_open("UTF-8", &e));
  if (U_FAILURE(e)) return Fail(std::string("UTF-8 변환기를 열 수 없습니다: ") + u_errorName(e));
  ucnv_setFallback(target.get(), false);
  e = U_ZERO_ERROR;
  ucnv_setFromUCallBack(target.get(), StopOnEveryFailure, nullptr, nullptr, nullptr, &e);
  ucnv_setToUCallBack(source.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &e);

  std::string out;
  out.reserve(utf8.size());
  std::array<char, kChunk> buffer;
  std::array<UChar, kChunk> pivot;
  UChar* pivotSource = pivot.data();
  UChar* pivotTarget = pivot.data();
  const char* in = utf8.data();
  const char* const inEnd = utf8.data() + utf8.size();
  bool reset = true;
  for (;;) {
    char* t = buffer.data();
    e = U_ZERO_ERROR;
    ucnv_convertEx(target.get(), source.get(), &t, buffer.data() + buffer.size(), &in, inEnd, pivot.data(),
                   &pivotSource, &pivotTarget, pivot.data() + pivot.size(), reset, true, &e);
    reset = false;
    out.append(buffer.data(), static_cast<std::size_t>(t - buffer.data()));
    if (e == U_BUFFER_OVERFLOW_ERROR) continue;
    if (U_FAILURE(e)) return std::unexpected(Unconvertible(DescribeFailure(target.get())));
    return out;
  }
}

Result<std::string> convertFromEUCKR(std::string_view euckr) {
  const auto refused = [] { return Fail("EUC-KR 문자열이 아닙니다"); };
  UErrorCode e = U_ZERO_ERROR;
  ConverterPtr source(ucnv_open(kConverterName, &e));
  if (U_FAILURE(e)) return Fail(std::string("EUC-KR 변환기를 열 수 없습니다: ") + u_errorName(e));
  ucnv_setToUCallBack(source.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &e);
  // Every EUC-KR character takes one or two bytes and one UTF-16 unit.
  std::u16string units(euckr.size() + 1, u'\0');
  e = U_ZERO_ERROR;
  const int32_t length = ucnv_toUChars(source.get(), units.data(), static_cast<int32_t>(units.size()), euckr.data(),
                                       static_cast<int32_t>(euckr.size()), &e);
  if (U_FAILURE(e)) return refused();
  std::string out(static_cast<std::size_t>(length) * 3, '\0');
  int32_t written = 0;
  e = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &written, units.data(), length, &e);
  if (U_FAILURE(e)) return refused();
  out.resize(static_cast<std::size_t>(written));
  // ICU's table also decodes a few bytes the browsers' EUC-KR does not produce (0x80, the
  // private-use area); the strict encoder refuses those, and then so do we.
  auto back = convertToEUCKR(out);
  if (!back || *back != euckr) return refused();
  return out;
}

}  // namespace chorwell
