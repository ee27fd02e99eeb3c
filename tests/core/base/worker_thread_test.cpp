// Worker threads: a failure escaping the body ends that thread alone and
// writes one line naming it; the rest of the program carries on.
#include "base/worker_thread.hpp"

#include <pthread.h>

#include <future>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace qorvane {
namespace {

std::string stderr_of_worker(const std::string& name, std::function<void()> body) {
  ::testing::internal::CaptureStderr();
  start_worker_thread(name, std::move(body)).join();
  return ::testing::internal::GetCapturedStderr();
}

TEST(WorkerThread, AFailureEndsOnlyThatThreadWithOneLine) {
  struct Case {
    std::function<void()> body;
    std::string line;
  } cases[] = {
      {[] { throw std::runtime_error("disk gone"); }, "order-logger thread failed: disk gone\n"},
      {[] { throw 42; }, "order-logger thread failed: unknown exception\n"},
      {[] {}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(stderr_of_worker("order-logger", c.body), c.line);
  // The program is still here, and the next worker runs.
  int ran = 0;
  start_worker_thread("connection", [&] { ++ran; }).join();
  EXPECT_EQ(ran, 1);
}

TEST(WorkerThread, TakesMoveOnlyBodiesAndIsNamed) {
  std::promise<void> named;
  std::promise<std::string> seen;
  auto value = std::make_unique<int>(7);
  auto seen_name = seen.get_future();
  std::thread thread = start_worker_thread(
      "order-logger-with-a-long-name",
      [value = std::move(value), ready = named.get_future(), seen = std::move(seen)]() mutable {
        ready.wait();
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        seen.set_value(std::string(name) + " " + std::to_string(*value));
      });
  named.set_value();
  thread.join();
  EXPECT_EQ(seen_name.get(), "order-logger-wi 7");
}

}  // namespace
}  // namespace qorvane
