#include <gtest/gtest.h>

#include "database/database.h"
#include "support/board.h"

namespace chorwell {
namespace {

using testing::TestBoard;

// A cached statement stepped only once (a single-row read) is reset when its lease ends,
// so the idle connection holds no read transaction: its next user sees other
// connections' writes and can write itself.
TEST(PooledStatements, AHalfSteppedStatementDoesNotPinASnapshot) {
  TestBoard board;
  auto pool = board.db().GetDB();
  Connection* first = nullptr;
  {
    auto lease = pool->Acquire();
    ASSERT_TRUE(lease);
    first = &**lease;
    auto& q = (*lease)->Prepare("SELECT COUNT(*) FROM posts");
    ASSERT_TRUE(q.executeStep());
    EXPECT_EQ(q.getColumn(0).getInt(), 0);
  }
  {
    auto held = pool->Acquire();  // the connection from above
    auto other = pool->Acquire();  // a second one writes meanwhile
    ASSERT_EQ(&**held, first);
    (*other)->Exec("INSERT INTO posts (author_type, author_id, title, content) VALUES ('user', 1, 't', 'c')");
  }
  auto lease = pool->Acquire();
  ASSERT_EQ(&**lease, first);
  auto& count = (*lease)->Prepare("SELECT COUNT(*) FROM posts WHERE 1 = 1");
  ASSERT_TRUE(count.executeStep());
  EXPECT_EQ(count.getColumn(0).getInt(), 1);
  EXPECT_NO_THROW((*lease)->Exec("INSERT INTO posts (author_type, author_id, title, content) VALUES ('ai', 1, 't', 'c')"));
}

}  // namespace
}  // namespace chorwell
