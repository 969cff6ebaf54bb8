// The live log: the consoles' queues, the events of a log text, and the stream over HTTP
// with stalled consoles and a stopping server.
#include "web/log_stream.h"

#include <gtest/gtest.h>

#include <future>

#include "core/logger.h"
#include "event_stream_client.h"
#include "web_fixture.h"

namespace chorwell {
namespace {

using testing::EventStreamClient;
using testing::Member;
using testing::WebFixture;

TEST(LogEvents, OneEventPerLineThatHoldsMoreThanWhiteSpace) {
  const struct {
    std::string text;
    std::string events;
  } cases[] = {
      {"2025/03/07 09:05:00 한 줄\n", "data: 2025/03/07 09:05:00 한 줄\n\n"},
      {"첫 줄\n\n셋째 줄\n", "data: 첫 줄\n\ndata: 셋째 줄\n\n"},
      {"끝에 줄바꿈 없음", "data: 끝에 줄바꿈 없음\n\n"},
      {"  들여쓴 줄  \n", "data:   들여쓴 줄  \n\n"},  // pieces go out unchanged
      {" \t \n\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(LogEvents(c.text), c.events) << c.text;
}

TEST(LogClients, AStalledQueueKeepsTheFirstHundredWhileAReadQueueGetsEveryText) {
  LogClients clients;
  auto stalled = clients.Add();
  auto reader = clients.Add();
  EXPECT_EQ(clients.Size(), 2u);
  std::vector<std::string> received;
  for (int i = 1; i <= 250; ++i) {
    clients.Broadcast("줄 " + std::to_string(i) + "\n");
    while (auto text = reader->Pop(std::chrono::milliseconds(0))) received.push_back(*text);
  }
  ASSERT_EQ(received.size(), 250u);
  EXPECT_EQ(received.front(), "줄 1\n");
  EXPECT_EQ(received.back(), "줄 250\n");

  EXPECT_EQ(stalled->size(), 100u);
  for (int i = 1; i <= 100; ++i) EXPECT_EQ(stalled->Pop(std::chrono::milliseconds(0)), "줄 " + std::to_string(i) + "\n");
  // Room again: the next text is kept.
  clients.Broadcast("다음\n");
  EXPECT_EQ(stalled->Pop(std::chrono::milliseconds(0)), "다음\n");
}

TEST(LogClients, ARemovedQueueIsClosedAndOfferedNothingMore) {
  LogClients clients;
  auto queue = clients.Add();
  clients.Broadcast("a");
  clients.Remove(queue);
  EXPECT_TRUE(queue->closed());
  EXPECT_EQ(clients.Size(), 0u);
  clients.Broadcast("b");
  EXPECT_EQ(queue->Pop(std::chrono::milliseconds(0)), "a");  // what it held still drains
  EXPECT_EQ(queue->Pop(std::chrono::milliseconds(0)), std::nullopt);
  clients.Remove(queue);  // twice is harmless
}

TEST(LogStream, GreetsThenSendsTextsKeepsAliveAndEndsOnStop) {
  auto clients = std::make_shared<LogClients>();
  std::stop_source stop;
  {
    LogStream stream(clients, stop.get_token());
    EXPECT_EQ(clients->Size(), 1u);
    clients->Broadcast("먼저 온 줄\n");  // logged before the first write: kept
    EXPECT_EQ(stream.Next(std::chrono::milliseconds(0)), "data: Connected to log stream\n\n");
    EXPECT_EQ(stream.Next(std::chrono::milliseconds(0)), "data: 먼저 온 줄\n\n");
    EXPECT_EQ(stream.Next(std::chrono::milliseconds(0)), ": keep-alive\n\n");
    clients->Broadcast("\n \n");
    EXPECT_EQ(stream.Next(std::chrono::milliseconds(0)), "");  // nothing to send for blank lines
    clients->Broadcast("마지막\n");
    stop.request_stop();
    EXPECT_EQ(clients->Size(), 0u);
    EXPECT_EQ(stream.Next(std::chrono::milliseconds(0)), "data: 마지막\n\n");  // queued texts still go out
    EXPECT_EQ(stream.Next(std::chrono::milliseconds(0)), std::nullopt);
  }
  // A stream that begins after the stop ends at once and leaves nothing registered.
  LogStream late(clients, stop.get_token());
  EXPECT_EQ(clients->Size(), 0u);
  EXPECT_EQ(late.Next(std::chrono::milliseconds(0)), "data: Connected to log stream\n\n");
  EXPECT_EQ(late.Next(std::chrono::milliseconds(0)), std::nullopt);
}

TEST(LogStream, LeavesTheSetWhenDestroyed) {
  auto clients = std::make_shared<LogClients>();
  std::shared_ptr<LogClients::Queue> queue;
  {
    LogStream stream(clients, std::stop_token());
    EXPECT_EQ(clients->Size(), 1u);
  }
  EXPECT_EQ(clients->Size(), 0u);
}

// The stream over HTTP.

// Sends every log line of the process-wide logger to the web server, as the program's
// log writer does.
class BroadcastingLog {
 public:
  explicit BroadcastingLog(WebServer& server) : writer_(std::make_shared<Writer>(server)) { SetLogWriter(writer_); }
  ~BroadcastingLog() { SetLogWriter(nullptr); }

 private:
  struct Writer final : LogWriter {
    explicit Writer(WebServer& s) : server(s) {}
    void Write(std::string_view line) override { server.BroadcastLog(line); }
    WebServer& server;
  };
  std::shared_ptr<Writer> writer_;
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(LogStreamHttp, RefusesVisitorsAndMembersWhoAreNotAdministrators) {
  WebFixture web;
  const Member member = web.AddMember("member", "일반회원");
  for (const std::string& cookie : {std::string(), member.cookie, std::string("user_id=forged")}) {
    EventStreamClient client(web.port(), cookie);
    ASSERT_TRUE(client.connected());
    const std::string head = client.ReadHead();
    EXPECT_TRUE(head.starts_with("HTTP/1.1 403")) << head;
    EXPECT_EQ(client.ReadBody(), "관리자 권한이 필요합니다.");
  }
  EXPECT_EQ(web.server->LogClientCount(), 0u);
}

TEST(LogStreamHttp, AnAdministratorReceivesTheGreetingThenEveryLoggedLine) {
  WebFixture web;
  const Member admin = web.AddMember("admin", "관리자", true);
  EventStreamClient console(web.port(), admin.cookie);
  const std::string head = console.ReadHead();
  EXPECT_TRUE(head.starts_with("HTTP/1.1 200")) << head;
  EXPECT_TRUE(Has(head, "Content-Type: text/event-stream\r\n")) << head;
  EXPECT_TRUE(Has(head, "Cache-Control: no-cache\r\n")) << head;
  EXPECT_TRUE(Has(head, "Connection: keep-alive\r\n")) << head;
  EXPECT_TRUE(Has(head, "Access-Control-Allow-Origin: *\r\n")) << head;
  EXPECT_EQ(console.NextEvent(), "Connected to log stream");
  EXPECT_EQ(web.server->LogClientCount(), 1u);

  web.server->BroadcastLog("첫 줄\n\n셋째 줄\n");
  EXPECT_EQ(console.NextEvent(), "첫 줄");
  EXPECT_EQ(console.NextEvent(), "셋째 줄");

  BroadcastingLog logging(*web.server);
  Log("AI 게시물 작성: [{}] {}", "민지", "오늘의 글");
  const auto event = console.NextEvent();
  ASSERT_TRUE(event);
  EXPECT_TRUE(event->ends_with(" AI 게시물 작성: [민지] 오늘의 글")) << *event;
}

TEST(LogStreamHttp, AStalledConsoleLosesTextsWithoutSlowingTheLogOrTheOtherConsole) {
  WebFixture web;
  const Member admin = web.AddMember("admin", "관리자", true);
  EventStreamClient reader(web.port(), admin.cookie);
  ASSERT_TRUE(reader.ReadHead().starts_with("HTTP/1.1 200"));
  ASSERT_EQ(reader.NextEvent(), "Connected to log stream");
  // This console reads its greeting and then nothing more; its small receive buffer
  // fills after a few lines.
  EventStreamClient stalled(web.port(), admin.cookie, "/events/logs", 4096);
  ASSERT_TRUE(stalled.ReadHead().starts_with("HTTP/1.1 200"));
  ASSERT_EQ(stalled.NextEvent(), "Connected to log stream");
  ASSERT_EQ(web.server->LogClientCount(), 2u);

  // Thousands of long lines through the real logger, several megabytes in all: far more
  // than the stalled console's socket buffers and queue hold. The reading console keeps
  // up batch by batch, so it must receive every one of them.
  constexpr int kLines = 6000;
  constexpr int kBatch = 50;
  const std::string padding(1000, '=');
  {
    BroadcastingLog logging(*web.server);
    for (int first = 1; first <= kLines; first += kBatch) {
      for (int i = first; i < first + kBatch; ++i) Log("줄 {} {}", i, padding);
      for (int i = first; i < first + kBatch; ++i) {
        const auto event = reader.NextEvent();
        ASSERT_TRUE(event) << "line " << i;
        ASSERT_TRUE(event->ends_with(" 줄 " + std::to_string(i) + " " + padding)) << "line " << i;
      }
    }
  }
  // The logging loop has finished while the stalled console has read nothing.

  // Now let it read: stopping the server ends its stream once the texts still queued
  // for it are sent. What it gets is in order, without repeats, and far from everything:
  // whatever came while its queue was full was dropped for it.
  auto stopping = std::async(std::launch::async, [&] { web.server->Stop(); });
  int received = 0;
  int last = 0;
  while (const auto event = stalled.NextEvent()) {
    const std::size_t at = event->find(" 줄 ");
    ASSERT_NE(at, std::string::npos) << *event;
    const int number = std::stoi(event->substr(at + std::string(" 줄 ").size()));
    ASSERT_GT(number, last) << "event " << received;
    ASSERT_TRUE(event->ends_with(" " + padding));
    last = number;
    ++received;
  }
  stopping.get();
  EXPECT_GE(received, 100);
  EXPECT_LT(received, kLines);
}

TEST(LogStreamHttp, StoppingTheServerEndsTheOpenStreams) {
  WebFixture web;
  const Member admin = web.AddMember("admin", "관리자", true);
  EventStreamClient console(web.port(), admin.cookie);
  ASSERT_TRUE(console.ReadHead().starts_with("HTTP/1.1 200"));
  ASSERT_EQ(console.NextEvent(), "Connected to log stream");

  web.server->Stop();
  EXPECT_EQ(console.NextEvent(), std::nullopt);  // the stream has ended
  EXPECT_EQ(web.server->LogClientCount(), 0u);
  web.server->BroadcastLog("정지 후의 줄\n");  // reaches nobody, and does not wait

  // A new run streams again (sessions survive a restart).
  web.server->SetPort(std::to_string(web.port()));
  ASSERT_TRUE(web.server->Start());
  EventStreamClient again(web.server->ListeningPort(), admin.cookie);
  ASSERT_TRUE(again.ReadHead().starts_with("HTTP/1.1 200"));
  ASSERT_EQ(again.NextEvent(), "Connected to log stream");
  web.server->BroadcastLog("재시작 후의 줄\n");
  EXPECT_EQ(again.NextEvent(), "재시작 후의 줄");
}

}  // namespace
}  // namespace chorwell
