// The binding table: every public method of App that a page may call, by name.
//
// A method takes its arguments as a JSON array and returns a JSON result or an error
// text. BindMethod derives the argument decoding and result encoding from the C++
// signature, so a wrong argument count or type gives a clear error and never a crash.
// Both windows (through the shell's bridge) and the tests call exactly this table.
// Registration happens once before use; Call is then safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "models/json.h"

namespace chorwell {

class BindingTable {
 public:
  using Handler = std::function<Result<Json>(const Json& args)>;

  void Add(const std::string& name, Handler handler);
  // Calls a method; args must be a JSON array.
  Result<Json> Call(const std::string& name, const Json& args) const;
  bool Has(const std::string& name) const { return methods_.contains(name); }
  std::vector<std::string> Names() const;

 private:
  std::map<std::string, Handler> methods_;
};

namespace binding {

// --- arguments: JSON -> C++ ---

Status Decode(const Json& j, std::string& out);
Status Decode(const Json& j, std::int64_t& out);
Status Decode(const Json& j, int& out);
Status Decode(const Json& j, bool& out);
Status Decode(const Json& j, double& out);
Status Decode(const Json& j, std::optional<std::int64_t>& out);
Status Decode(const Json& j, std::vector<std::int64_t>& out);
Status Decode(const Json& j, AICharacter& out);

// --- results: C++ -> JSON ---

inline Json Encode(const Json& v) { return v; }
inline Json Encode(bool v) { return v; }
inline Json Encode(std::int64_t v) { return v; }
inline Json Encode(int v) { return v; }
inline Json Encode(double v) { return v; }
inline Json Encode(const std::string& v) { return v; }
template <class T>
  requires requires(const T& t) { ToJson(t); }
Json Encode(const T& v) {
  return ToJson(v);
}
template <class T>
Json Encode(const std::optional<T>& v) {
  return v ? Encode(*v) : Json(nullptr);
}
template <class T>
Json Encode(const std::vector<T>& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(Encode(item));
  return out;
}
template <class V>
Json Encode(const std::map<std::int64_t, V>& items) {
  Json out = Json::object();
  for (const auto& [key, value] : items) out[std::to_string(key)] = Encode(value);
  return out;
}
template <class V>
Json Encode(const std::map<std::string, V>& items) {
  Json out = Json::object();
  for (const auto& [key, value] : items) out[key] = Encode(value);
  return out;
}

template <class R>
Result<Json> EncodeResult(R&& r) {
  using T = std::decay_t<R>;
  if constexpr (std::is_same_v<T, Status>) {
    if (!r) return std::unexpected(r.error());
    return Json(nullptr);
  } else if constexpr (requires { typename T::value_type; typename T::error_type; }) {
    if (!r) return std::unexpected(r.error());
    return Encode(*r);
  } else {
    return Encode(r);
  }
}

std::string ArgumentCountError(const std::string& method, std::size_t want, std::size_t got);
Error ArgumentError(const std::string& method, std::size_t index, const Error& cause);

template <std::size_t I, class Tuple>
Status DecodeAt(const std::string& method, const Json& args, Tuple& values) {
  if (auto st = Decode(args[I], std::get<I>(values)); !st) return std::unexpected(ArgumentError(method, I + 1, st.error()));
  return Ok();
}

// Decodes args into the parameter types A..., then calls f with them and encodes its result.
template <class... A, class F, std::size_t... I>
Result<Json> Invoke(const std::string& method, const Json& args, F&& f, std::index_sequence<I...>) {
  if (!args.is_array()) return Fail("잘못된 인자: " + method + "의 인자는 배열이어야 합니다");
  if (args.size() != sizeof...(A)) return Fail(ArgumentCountError(method, sizeof...(A), args.size()));
  std::tuple<std::decay_t<A>...> values;
  Status st = Ok();
  (void)((st = DecodeAt<I>(method, args, values), st.has_value()) && ...);
  if (!st) return std::unexpected(st.error());
  if constexpr (std::is_void_v<decltype(f(std::get<I>(values)...))>) {
    f(std::get<I>(values)...);
    return Json(nullptr);
  } else {
    return EncodeResult(f(std::get<I>(values)...));
  }
}

}  // namespace binding

// Registers obj.method under name, decoding the arguments from the signature.
template <class Obj, class R, class... A>
void BindMethod(BindingTable& table, const std::string& name, Obj& obj, R (Obj::*method)(A...)) {
  table.Add(name, [name, &obj, method](const Json& args) -> Result<Json> {
    return binding::Invoke<A...>(
        name, args, [&](auto&... values) { return (obj.*method)(values...); }, std::index_sequence_for<A...>{});
  });
}
template <class Obj, class R, class... A>
void BindMethod(BindingTable& table, const std::string& name, Obj& obj, R (Obj::*method)(A...) const) {
  table.Add(name, [name, &obj, method](const Json& args) -> Result<Json> {
    return binding::Invoke<A...>(
        name, args, [&](auto&... values) { return (obj.*method)(values...); }, std::index_sequence_for<A...>{});
  });
}

}  // namespace chorwell
