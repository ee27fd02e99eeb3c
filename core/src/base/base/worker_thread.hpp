// Worker threads whose failures stay their own: an exception escaping the
// body ends that thread alone, with one line on standard error naming the
// thread, instead of taking the terminal down in the middle of a session.
#pragma once

#include <string>
#include <thread>
#include <utility>

namespace qorvane {

namespace detail {
// Runs body(context), reporting what escapes it as "{name} thread failed: {what}".
void run_worker_body(const std::string& name, void (*body)(void*), void* context) noexcept;
// Gives the thread its name (cut to what the system keeps) before anyone can look.
void name_worker_thread(std::thread& thread, const std::string& name);
}  // namespace detail

// Starts `body` (any callable, move-only ones too) on a new thread named
// `name`. An exception escaping it is caught and reported as
// "{name} thread failed: {what}". Throws std::system_error only when the
// thread cannot be started at all.
template <class Body>
std::thread start_worker_thread(std::string name, Body body) {
  std::thread thread([name, body = std::move(body)]() mutable noexcept {
    detail::run_worker_body(name, [](void* context) { (*static_cast<Body*>(context))(); }, &body);
  });
  detail::name_worker_thread(thread, name);
  return thread;
}

}  // namespace qorvane
