/*
 * Implements the name-to-handler table and the JSON-to-C++ argument decoders that Invoke relies
 * on. Add stores a handler under a name. Call looks that name up, runs the handler and turns any
 * thrown std::exception into a failed Result that carries the method name. Each Decode overload
 * checks the JSON kind and fills its out parameter, and ArgumentError wraps a failure with the
 * argument position. The integral decoders also take whole-valued floats, so a page sending 3.0
 * still reaches an int64 parameter.
 */
#include "app/binding_table.h"

#include <cmath>

namespace chorwell {

// Adding a name that already exists replaces the earlier handler rather than failing.
void BindingTable::Add(const std::string& name, Handler handler) { methods_[name] = std::move(handler); }

Result<Json> BindingTable::Call(const std::string& name, const Json& args) const {
  const auto it = methods_.find(name);
  if (it == methods_.end()) return Fail("알 수 없는 메서드: " + name);
  try {
    return it->second(args);
  } catch (const std::exception& e) {
    return Fail(name + " 실패: " + e.what());
  }
}

// Names come out sorted, because methods_ is a std::map.
std::vector<std::string> BindingTable::Names() const {
  std::vector<std::string> names;
  for (const auto& [name, _] : methods_) names.push_back(name);
  return names;
}

namespace binding {
namespace {

Status Want(const char* kind) { return Fail(std::string(kind) + " 값이 필요합니다"); }

// JSON integers pass straight through. Floats pass only when finite, without a fraction and below
// 9e15 in magnitude, so 4.0 gives 4 while 4.5, NaN or 1e16 return false.
bool IntegralNumber(const Json& j, std::int64_t& out) {
  if (j.is_number_integer()) {
    out = j.get<std::int64_t>();
    return true;
  }
  if (j.is_number_float()) {
    const double d = j.get<double>();
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9e15) {
      out = static_cast<std::int64_t>(d);
      return true;
    }
  }
  return false;
}

}  // namespace

Status Decode(const Json& j, std::string& out) {
  if (!j.is_string()) return Want("문자열");
  out = j.get<std::string>();
  return Ok();
}

Status Decode(const Json& j, std::int64_t& out) {
  if (!IntegralNumber(j, out)) return Want("정수");
  return Ok();
}

// The range check runs after the int64 decode, so 3000000000 fails as a bad integer instead of
// wrapping.
Status Decode(const Json& j, int& out) {
  std::int64_t v = 0;
  if (!IntegralNumber(j, v) || v < INT32_MIN || v > INT32_MAX) return Want("정수");
  out = static_cast<int>(v);
  return Ok();
}

Status Decode(const Json& j, bool& out) {
  if (!j.is_boolean()) return Want("참/거짓");
  out = j.get<bool>();
  return Ok();
}

// Any JSON number, integer or float, is read as a double.
Status Decode(const Json& j, double& out) {
  if (!j.is_number()) return Want("숫자");
  out = j.get<double>();
  return Ok();
}

// A JSON null clears the optional, which is how CreateComment gets a comment without a parentID.
Status Decode(const Json& j, std::optional<std::int64_t>& out) {
  if (j.is_null()) {
    out.reset();
    return Ok();
  }
  std::int64_t v = 0;
  if (!IntegralNumber(j, v)) return Want("정수 또는 null");
  out = v;
  return Ok();
}

// out is cleared first, and decoding stops at the first non-integral element, leaving only the
// elements before it.
Status Decode(const Json& j, std::vector<std::int64_t>& out) {
  if (!j.is_array()) return Want("정수 배열");
  out.clear();
  for (const auto& item : j) {
    std::int64_t v = 0;
    if (!IntegralNumber(item, v)) return Want("정수 배열");
    out.push_back(v);
  }
  return Ok();
}

// The error from AICharacterFromJson is passed through unchanged.
Status Decode(const Json& j, AICharacter& out) {
  auto c = AICharacterFromJson(j);
  if (!c) return std::unexpected(c.error());
  out = std::move(*c);
  return Ok();
}

std::string ArgumentCountError(const std::string& method, std::size_t want, std::size_t got) {
  return "잘못된 인자: " + method + "에는 인자 " + std::to_string(want) + "개가 필요합니다 (받은 인자 " +
         std::to_string(got) + "개)";
}

// index is 1-based, because DecodeAt passes I + 1.
Error ArgumentError(const std::string& method, std::size_t index, const Error& cause) {
  return Error::Wrap("잘못된 인자: " + method + "의 " + std::to_string(index) + "번째 인자", cause);
}

}  // namespace binding
}  // namespace chorwell
