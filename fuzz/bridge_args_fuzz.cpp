// Fuzz target: the decoding of bridge calls (shell/bridge AnswerBridgeCall, app/binding_table):
// the body of POST /bridge/call/<method> read as a JSON array, each element decoded into
// the C++ parameter type of the bound method, the result encoded into the answer. The
// methods are probes with the parameter types the App's bound methods use, so no call
// reaches the board, the network or the desktop. The input's first line is the method
// name, the rest is the body.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/binding_table.h"
#include "fuzz_support.h"
#include "models/json.h"
#include "shell/bridge.h"

using namespace chorwell;
using fuzz::Check;

namespace {

struct Probe {
  std::string Text(const std::string& s) { return s; }
  std::int64_t Count(std::int64_t n) { return n; }
  int Small(int n) { return n; }
  bool Flag(bool b) { return b; }
  double Number(double d) { return d; }
  std::optional<std::int64_t> Parent(std::optional<std::int64_t> id) { return id; }
  std::vector<std::int64_t> Ids(const std::vector<std::int64_t>& ids) { return ids; }
  AICharacter Character(const AICharacter& c) { return c; }
  Status Mixed(const std::string&, std::int64_t, bool, std::optional<std::int64_t>) { return Ok(); }
  Result<std::string> Refuse(const std::string& why) { return Fail("거부: " + why); }
  void Nothing() {}
  std::map<std::string, std::string> Pairs(const std::string& key, const std::string& value) {
    return {{key, value}};
  }
};

const BindingTable& Table() {
  static Probe probe;
  static const BindingTable table = [] {
    BindingTable t;
    BindMethod(t, "Text", probe, &Probe::Text);
    BindMethod(t, "Count", probe, &Probe::Count);
    BindMethod(t, "Small", probe, &Probe::Small);
    BindMethod(t, "Flag", probe, &Probe::Flag);
    BindMethod(t, "Number", probe, &Probe::Number);
    BindMethod(t, "Parent", probe, &Probe::Parent);
    BindMethod(t, "Ids", probe, &Probe::Ids);
    BindMethod(t, "Character", probe, &Probe::Character);
    BindMethod(t, "Mixed", probe, &Probe::Mixed);
    BindMethod(t, "Refuse", probe, &Probe::Refuse);
    BindMethod(t, "Nothing", probe, &Probe::Nothing);
    BindMethod(t, "Pairs", probe, &Probe::Pairs);
    return t;
  }();
  return table;
}

// A character the page got back can be sent again and comes back the same.
void CheckCharacterRoundTrip(const Json& result) {
  const auto again = AICharacterFromJson(result);
  Check(again.has_value(), "returned character does not decode", result.dump());
  Check(ToJson(*again) == result, "returned character changes when sent again", result.dump());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto fields = fuzz::Fields(fuzz::AsText(data, size), 2);
  const std::string method(fields[0]);
  const BridgeAnswer answer = AnswerBridgeCall(Table(), method, fields[1]);
  Check(answer.status == 200 || answer.status == 400 || answer.status == 404, "unexpected status", answer.body);

  const Json reply = Json::parse(answer.body, nullptr, false);
  Check(!reply.is_discarded() && reply.is_object() && reply.size() == 1, "answer is not one JSON member", answer.body);
  const bool hasResult = reply.contains("result");
  Check(hasResult || (reply.contains("error") && reply["error"].is_string()), "answer without result or error",
        answer.body);
  Check(!hasResult || answer.status == 200, "result with an error status", answer.body);
  if (hasResult && method == "Character") CheckCharacterRoundTrip(reply["result"]);
  return 0;
}
