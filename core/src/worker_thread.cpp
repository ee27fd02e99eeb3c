/*
 * Runs a body on its own thread inside a catch-all, so an exception from the body ends only that
 * thread and leaves one named line on stderr.
 */
#include "worker_thread.hpp"

#include <exception>
#include <utility>

#include <fmt/format.h>

#include "debug.hpp"

namespace qorvane {

std::thread start_worker_thread(std::string name, std::function<void()> body) {
  // The name and body are moved into the lambda, so the thread owns them after this call returns.
  return std::thread([name = std::move(name), body = std::move(body)]() noexcept {
    try {
      body();
    } catch (const std::exception& e) {
      write_stderr_line(fmt::format("{} thread failed: {}", name, e.what()));
    } catch (...) {
      write_stderr_line(fmt::format("{} thread failed: unknown exception", name));
    }
  });
}

}  // namespace qorvane
