// Many connections at once against the real web server: kept-alive clients and clients
// that stall halfway through their request head must not keep the board from answering,
// and nothing stays behind when they go away.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "raw_http.h"
#include "web_fixture.h"

namespace chorwell::testing {
namespace {

constexpr int kKeptAlive = 1000;
constexpr int kStalled = 200;

std::string KeepAliveRequest(const std::string& target) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: " + std::string(kModernBrowser) +
         "\r\n\r\n";
}

// Waits until the condition holds or the deadline passes; the last check decides.
template <class Condition>
bool WaitUntil(Condition condition, std::chrono::seconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

TEST(ConnectionLoad, KeptAliveAndStalledConnectionsLeaveTheBoardAnsweringAndLeaveNothingBehind) {
  RaiseOpenFileLimitTo(8192);  // both ends of every connection live in this process
  WebFixture web;
  const Member author = web.AddMember("writer", "글쓴이");
  web.AddPost(author, "부하 속의 글");

  // The server's own threads and descriptors exist once it has answered.
  {
    RawConnection first(web.port());
    const auto res = first.Exchange(KeepAliveRequest("/login"));
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
  }
  const std::size_t baseDescriptors = OpenDescriptorCount();
  const std::size_t baseThreads = ThreadCount();

  {
    // Every kept-alive client asks for a page and keeps its connection.
    std::vector<std::unique_ptr<RawConnection>> keptAlive;
    for (int i = 0; i < kKeptAlive; ++i) {
      keptAlive.push_back(std::make_unique<RawConnection>(web.port()));
      ASSERT_TRUE(keptAlive.back()->connected()) << i;
      ASSERT_TRUE(keptAlive.back()->Send(KeepAliveRequest("/login"))) << i;
    }
    for (int i = 0; i < kKeptAlive; ++i) {
      const auto res = keptAlive[i]->Read();
      ASSERT_TRUE(res) << "kept-alive client " << i << " got no answer";
      ASSERT_EQ(res->status, 200) << i;
      ASSERT_NE(res->header("connection"), "close") << i;
    }

    // The stalled clients send half a request line and say nothing more.
    std::vector<std::unique_ptr<RawConnection>> stalled;
    for (int i = 0; i < kStalled; ++i) {
      stalled.push_back(std::make_unique<RawConnection>(web.port()));
      ASSERT_TRUE(stalled.back()->connected()) << i;
      ASSERT_TRUE(stalled.back()->Send("GET /post/1 HT")) << i;
    }

    // Meanwhile another visitor gets the board list.
    httplib::Client visitor = web.Client();
    visitor.set_connection_timeout(10, 0);
    visitor.set_read_timeout(10, 0);
    const auto board = visitor.Get("/");
    ASSERT_TRUE(board) << httplib::to_string(board.error());
    EXPECT_EQ(board->status, 200);
    EXPECT_NE(board->body.find("부하 속의 글"), std::string::npos);
  }

  // All clients are gone: the server's descriptors and threads come back to where they were.
  EXPECT_TRUE(WaitUntil([&] { return OpenDescriptorCount() <= baseDescriptors + 2; }, std::chrono::seconds(30)))
      << OpenDescriptorCount() << " descriptors open, " << baseDescriptors << " before";
  EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= baseThreads; }, std::chrono::seconds(30)))
      << ThreadCount() << " threads, " << baseThreads << " before";

  // And the board still answers.
  const auto after = web.Get("/");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);
}

}  // namespace
}  // namespace chorwell::testing
