#include "base/queue.hpp"

#include <poll.h>

#include <string>
#include <vector>
#include <thread>

#include <gtest/gtest.h>

namespace qorvane {
namespace {

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

TEST(Queue, DeliversInOrderAndReportsClose) {
  auto [tx, rx] = make_queue<std::string>();
  Sender<std::string> second = tx;
  EXPECT_TRUE(tx.send("a"));
  EXPECT_TRUE(second.send("b"));
  std::string v;
  EXPECT_EQ(rx.try_recv(v), RecvStatus::Value);
  EXPECT_EQ(v, "a");
  { auto gone = std::move(tx); }
  EXPECT_EQ(rx.try_recv(v), RecvStatus::Value);
  EXPECT_EQ(v, "b");
  EXPECT_EQ(rx.try_recv(v), RecvStatus::Empty);  // one sender is still there
  { auto gone = std::move(second); }
  EXPECT_EQ(rx.try_recv(v), RecvStatus::Closed);
  EXPECT_FALSE(rx.recv());
}

TEST(Queue, SendFailsOnceTheReceiverIsGone) {
  auto [tx, rx] = make_queue<int>();
  EXPECT_TRUE(tx.receiver_alive());
  { auto gone = std::move(rx); }
  EXPECT_FALSE(tx.send(1));
  EXPECT_FALSE(tx.receiver_alive());
}

TEST(Queue, DrainTakesEverythingAndTellsClose) {
  auto [tx, rx] = make_queue<int>();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(tx.send(i));
  bool closed = true;
  auto items = rx.drain(closed);
  EXPECT_EQ(items.size(), 5u);
  EXPECT_FALSE(closed);
  { auto gone = std::move(tx); }
  items = rx.drain(closed);
  EXPECT_TRUE(items.empty());
  EXPECT_TRUE(closed);
}

TEST(Queue, WakerSignalsSendsAndTheLastSenderLeaving) {
  auto waker = std::make_shared<Waker>();
  auto [tx, rx] = make_queue<int>();
  rx.set_waker(waker);
  EXPECT_FALSE(readable(waker->fd()));
  std::thread([s = tx]() mutable { s.send(7); }).join();
  EXPECT_TRUE(readable(waker->fd()));
  waker->clear();
  EXPECT_FALSE(readable(waker->fd()));
  { auto gone = std::move(tx); }
  EXPECT_TRUE(readable(waker->fd()));
}

TEST(Queue, SendAllKeepsOrderAndFailsWholeWithoutReceiver) {
  auto [tx, rx] = make_queue<std::string>();
  std::vector<std::string> batch{"a", "b", "c"};
  ASSERT_TRUE(tx.send("first"));
  ASSERT_TRUE(tx.send_all(batch));
  bool closed = false;
  auto items = rx.drain(closed);
  EXPECT_EQ(std::vector<std::string>(items.begin(), items.end()),
            (std::vector<std::string>{"first", "a", "b", "c"}));
  { auto gone = std::move(rx); }
  std::vector<std::string> late{"x"};
  EXPECT_FALSE(tx.send_all(late));
}

// A wake while one is pending makes no second signal, and a wake after the
// clear signals again: none is lost between clear and drain.
TEST(Queue, WakesWhilePendingCollapseAndNoneIsLost) {
  auto waker = std::make_shared<Waker>();
  auto [tx, rx] = make_queue<int>();
  rx.set_waker(waker);
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(tx.send(i));
  EXPECT_TRUE(readable(waker->fd()));
  waker->clear();
  EXPECT_FALSE(readable(waker->fd()));
  ASSERT_TRUE(tx.send(100));
  EXPECT_TRUE(readable(waker->fd()));
  waker->clear();
  bool closed = false;
  EXPECT_EQ(rx.drain(closed).size(), 101u);

  // Under a producer thread: every batch the consumer waits for arrives.
  std::thread producer([s = std::move(tx)]() mutable {
    for (int i = 0; i < 20000; ++i) s.send(i);
  });
  std::size_t seen = 0;
  for (bool done = false; !done;) {
    pollfd p{waker->fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1) << "a wake was lost after " << seen;
    waker->clear();
    seen += rx.drain(done).size();
  }
  producer.join();
  EXPECT_EQ(seen, 20000u);
}

// A receiver that drains into one list of its own gets back, filled, the
// storage it handed over at the drain before: batches cost no allocation.
TEST(Queue, DrainIntoAListHandsItsStorageBack) {
  auto [tx, rx] = make_queue<int>();
  std::vector<int> out;
  out.reserve(64);
  const int* own = out.data();
  bool closed = true;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(tx.send(i));
  rx.drain(out, closed);
  EXPECT_EQ(out, (std::vector<int>{0, 1, 2}));
  EXPECT_FALSE(closed);
  out.clear();
  std::vector<int> batch{3, 4, 5, 6};
  ASSERT_TRUE(tx.send_all(batch));
  rx.drain(out, closed);
  EXPECT_EQ(out, (std::vector<int>{3, 4, 5, 6}));
  EXPECT_EQ(out.data(), own);
  // A value taken one at a time first leaves the rest for the drain.
  ASSERT_TRUE(tx.send(7));
  ASSERT_TRUE(tx.send(8));
  int first = 0;
  ASSERT_EQ(rx.try_recv(first), RecvStatus::Value);
  EXPECT_EQ(first, 7);
  rx.drain(out, closed);
  EXPECT_EQ(out, (std::vector<int>{8}));
}

// Values taken one at a time from a queue that never runs empty come out
// in order, however long that goes on.
TEST(Queue, SingleTakesFromAQueueThatNeverEmpties) {
  auto [tx, rx] = make_queue<std::string>();
  ASSERT_TRUE(tx.send("0"));
  ASSERT_TRUE(tx.send("1"));
  for (int i = 2; i < 5000; ++i) {
    ASSERT_TRUE(tx.send(std::to_string(i)));
    std::string v;
    ASSERT_EQ(rx.try_recv(v), RecvStatus::Value);
    ASSERT_EQ(v, std::to_string(i - 2));
  }
  bool closed = false;
  auto rest = rx.drain(closed);
  EXPECT_EQ(rest, (std::vector<std::string>{"4998", "4999"}));
}

TEST(Queue, BlockingReceiveAcrossThreads) {
  auto [tx, rx] = make_queue<int>();
  std::thread producer([s = std::move(tx)]() mutable {
    for (int i = 0; i < 1000; ++i) s.send(i);
  });
  int expected = 0;
  while (auto v = rx.recv()) {
    ASSERT_EQ(*v, expected);
    ++expected;
  }
  producer.join();
  EXPECT_EQ(expected, 1000);
}

}  // namespace
}  // namespace qorvane
