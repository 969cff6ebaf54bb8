/*
 * Tests the local HTTP bridge end to end with a real httplib client against its port. The fixture
 * binds two methods of a recording struct into a binding table, starts the bridge and stops it
 * after each test. Calls are POSTed to /bridge/call/<method> with a JSON array of arguments and
 * must carry the bridge's token header, with a local Host and Origin if those are sent. Events
 * come back as a server-sent stream read by ReadEvents, whose first chunk releases a promise so
 * that tests emit only after the stream is open. Dialog tests pair that stream with a POST to
 * /bridge/dialog/<id> that answers a waiting SaveFile call.
 */
#include "shell/bridge.h"

#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "app/binding_table.h"

namespace chorwell {
namespace {

// A table with a method that records its calls.
struct Methods {
  // Add counts each call it receives, so the tests can show that refused or malformed requests
  // never reach the bound method.
  std::int64_t Add(std::int64_t a, std::int64_t b) {
    ++calls;
    return a + b;
  }
  // Refuse always returns a failed Status, so the test can check that the failure message comes
  // back verbatim as the "error" text.
  Status Refuse() { return Fail("확인 문구가 일치하지 않습니다"); }
  std::atomic<int> calls{0};
};

struct BridgeFixture : ::testing::Test {
  // Members are built in declaration order (methods, table, bridge), so the table already exists
  // when the bridge takes it; the methods are bound after construction but before Start.
  BridgeFixture() : bridge(table) {
    BindMethod(table, "Add", methods, &Methods::Add);
    BindMethod(table, "Refuse", methods, &Methods::Refuse);
    EXPECT_TRUE(bridge.Start());
  }
  // Stopping in the destructor closes the server after every test, so each test gets a freshly
  // started bridge.
  ~BridgeFixture() override { bridge.Stop(); }

  // A new client is made per call and the headers are sent exactly as given, so a case can leave
  // out the token or add its own Host or Origin.
  httplib::Result Call(const std::string& method, const std::string& body, httplib::Headers headers) {
    httplib::Client client("127.0.0.1", bridge.port());
    return client.Post(("/bridge/call/" + method).c_str(), headers, body, "application/json");
  }
  httplib::Headers WithToken() { return {{"X-Bridge-Token", bridge.token()}}; }

  Methods methods;
  BindingTable table;
  Bridge bridge;
};

TEST_F(BridgeFixture, RefusesCallsWithoutTheRightTokenHostOrOrigin) {
  // The port is kept so the forged Host header differs from the real address only in its host
  // name.
  const std::string port = std::to_string(bridge.port());
  struct Case {
    const char* what;
    httplib::Headers headers;
  } cases[] = {
      {"no token", {}},
      {"wrong token", {{"X-Bridge-Token", std::string(64, '0')}}},
      {"foreign host", {{"X-Bridge-Token", bridge.token()}, {"Host", "evil.example:" + port}}},
      {"foreign origin", {{"X-Bridge-Token", bridge.token()}, {"Origin", "http://evil.example"}}},
      {"null origin", {{"X-Bridge-Token", bridge.token()}, {"Origin", "null"}}},
  };
  // Each case must get an HTTP response with status 403, not a connection failure; the wrong token
  // has the same 64-character length as the real one, so length alone cannot pass the check.
  for (const auto& c : cases) {
    const auto res = Call("Add", "[1, 2]", c.headers);
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, 403) << c.what;
  }
  // Zero calls shows that every refusal happened before dispatch to Add.
  EXPECT_EQ(methods.calls, 0);
  EXPECT_EQ(bridge.token().size(), 64u);
}

TEST_F(BridgeFixture, CallsReturnResultsAndErrorTexts) {
  // An Origin naming the bridge's own address and port is accepted together with the token.
  const std::string origin = "http://127.0.0.1:" + std::to_string(bridge.port());
  auto res = Call("Add", "[40, 2]", {{"X-Bridge-Token", bridge.token()}, {"Origin", origin}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // Both sides are parsed, so the comparison ignores whitespace in the response body.
  EXPECT_EQ(nlohmann::json::parse(res->body), nlohmann::json::parse(R"({"result": 42})"));

  // This request sends the token but no Origin, and it is still dispatched.
  res = Call("Refuse", "[]", WithToken());
  EXPECT_EQ(nlohmann::json::parse(res->body)["error"], "확인 문구가 일치하지 않습니다");

  // Wrong argument count is reported in the "error" text with the method name and both counts (2
  // required, 1 received).
  res = Call("Add", "[1]", WithToken());
  EXPECT_EQ(nlohmann::json::parse(res->body)["error"],
            "잘못된 인자: Add에는 인자 2개가 필요합니다 (받은 인자 1개)");
  // A wrong argument type is reported with its position, here the 2nd argument, which needed an
  // integer.
  res = Call("Add", R"([1, "two"])", WithToken());
  EXPECT_EQ(nlohmann::json::parse(res->body)["error"], "잘못된 인자: Add의 2번째 인자: 정수 값이 필요합니다");
  // A body that is not JSON gets status 400.
  res = Call("Add", "{not json", WithToken());
  EXPECT_EQ(res->status, 400);
  // An unbound method name gets status 404, with the name in the error text.
  res = Call("Nope", "[]", WithToken());
  EXPECT_EQ(res->status, 404);
  EXPECT_EQ(nlohmann::json::parse(res->body)["error"], "알 수 없는 메서드: Nope");
  // Only the first [40, 2] call reached Add; every malformed request was rejected before the
  // method ran.
  EXPECT_EQ(methods.calls, 1);
}

// Reads the event stream until `count` data frames have arrived.
std::vector<nlohmann::json> ReadEvents(int port, const std::string& token, std::size_t count,
                                       std::promise<void>& connected) {
  std::vector<nlohmann::json> frames;
  std::string buffer;
  bool signalled = false;
  httplib::Client client("127.0.0.1", port);
  // The receiver callback gets the body in chunks; returning false ends the Get, so reading stops
  // once count data frames have been parsed.
  client.Get(("/bridge/events?token=" + token).c_str(), [&](const char* data, std::size_t len) {
    buffer.append(data, len);
    // The promise is set on the first chunk only, because setting it a second time would throw.
    if (!signalled) {
      signalled = true;
      connected.set_value();
    }
    // Frames end at a blank line; a partial frame stays in the buffer until a later chunk
    // completes it. Frames without the "data: " prefix are dropped, and substr(6) skips that
    // 6-character prefix.
    for (std::size_t end; (end = buffer.find("\n\n")) != std::string::npos;) {
      const std::string frame = buffer.substr(0, end);
      buffer.erase(0, end + 2);
      if (frame.starts_with("data: ")) frames.push_back(nlohmann::json::parse(frame.substr(6)));
    }
    return frames.size() < count;
  });
  return frames;
}

TEST_F(BridgeFixture, EventsArriveInOrder) {
  std::promise<void> connected;
  // The reader runs on its own thread, and the test waits for its first chunk before emitting, so
  // all three emits happen after the stream is open.
  auto reader = std::async(std::launch::async, [&] { return ReadEvents(bridge.port(), bridge.token(), 3, connected); });
  connected.get_future().wait();
  bridge.Emit("log-event", std::string("첫 줄\n"));
  // An empty optional payload is expected to arrive as JSON null.
  bridge.Emit("newPost", std::nullopt);
  bridge.Emit("log-event", std::string("둘째 줄\n"));
  const auto frames = reader.get();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0]["event"], "log-event");
  EXPECT_EQ(frames[0]["payload"], "첫 줄\n");
  EXPECT_EQ(frames[1]["event"], "newPost");
  EXPECT_TRUE(frames[1]["payload"].is_null());
  EXPECT_EQ(frames[2]["payload"], "둘째 줄\n");
}

TEST_F(BridgeFixture, TheEventStreamNeedsTheToken) {
  httplib::Client client("127.0.0.1", bridge.port());
  const auto res = client.Get("/bridge/events?token=wrong");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
}

TEST_F(BridgeFixture, ADialogAskedInThePageReturnsTheTypedPath) {
  std::promise<void> connected;
  std::vector<nlohmann::json> frames;
  // The reader stops after one frame, which should be the dialog request.
  std::jthread reader([&] { frames = ReadEvents(bridge.port(), bridge.token(), 1, connected); });
  connected.get_future().wait();

  // SaveFile blocks until the page answers, so it runs on a separate thread while this thread
  // posts the answer.
  auto answer = std::async(std::launch::async, [&] {
    return bridge.pageDialogs().SaveFile("프롬프트 설정 내보내기", "data_프롬프트.txt",
                                         {{"Text Files (*.txt)", "*.txt"}});
  });
  // Joining guarantees the request frame has been read before its id is used.
  reader.join();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0]["event"], "dialog-request");
  EXPECT_EQ(frames[0]["payload"]["title"], "프롬프트 설정 내보내기");
  EXPECT_EQ(frames[0]["payload"]["proposedName"], "data_프롬프트.txt");
  // The id from the request payload selects which waiting dialog the answer goes to.
  const auto id = frames[0]["payload"]["id"].get<std::int64_t>();

  httplib::Client client("127.0.0.1", bridge.port());
  const auto res = client.Post(("/bridge/dialog/" + std::to_string(id)).c_str(), WithToken(),
                               R"({"path": "/tmp/내보내기.txt", "cancelled": false})", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // get() waits until SaveFile returns the path that was posted in the answer.
  const auto path = answer.get();
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, "/tmp/내보내기.txt");
}

TEST_F(BridgeFixture, ADialogWithoutAPageFailsInsteadOfWaiting) {
  // No event stream is connected in this test, so OpenFile must return an error rather than wait
  // for an answer.
  const auto r = bridge.pageDialogs().OpenFile("참조값 불러오기 (UTF-8)", {});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("관리 화면이 연결되어 있지 않습니다"), std::string::npos);
}

TEST_F(BridgeFixture, ServesThePageFilesAndAvatars) {
  httplib::Client client("127.0.0.1", bridge.port());
  auto res = client.Get("/bridge/runtime.js");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_NE(res->body.find("window.App"), std::string::npos);
  res = client.Get("/avarta/male/male_0001.png");
  EXPECT_EQ(res->status, 200);
  // A PNG file's bytes 1 to 3 are the ASCII text "PNG".
  EXPECT_EQ(res->body.substr(1, 3), "PNG");
  // A path that climbs out of the avatar directory with ".." must be refused with 404.
  res = client.Get("/avarta/../database/schema.sql");
  EXPECT_EQ(res->status, 404);
}

}  // namespace
}  // namespace chorwell
