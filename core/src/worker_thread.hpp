// Worker threads whose failures stay their own: an exception escaping the
// body ends that thread alone, with one line on standard error naming the
// thread, instead of taking the terminal down in the middle of a session.
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace qorvane {

// Starts `body` on a new thread. An exception escaping it is caught and
// reported as "{name} thread failed: {what}". Throws std::system_error only
// when the thread cannot be started at all.
std::thread start_worker_thread(std::string name, std::function<void()> body);

}  // namespace qorvane
