#include "base/worker_thread.hpp"

#include <pthread.h>

#include <exception>

#include <fmt/format.h>

#include "base/debug.hpp"

namespace qorvane::detail {

void run_worker_body(const std::string& name, void (*body)(void*), void* context) noexcept {
  // Named here as well: the starting thread names it only once the body may
  // already run, and a body that fails at once must still be reported under
  // its own name.
  (void)pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
  try {
    body(context);
  } catch (const std::exception& e) {
    write_stderr_line(fmt::format("{} thread failed: {}", name, e.what()));
  } catch (...) {
    write_stderr_line(fmt::format("{} thread failed: unknown exception", name));
  }
}

void name_worker_thread(std::thread& thread, const std::string& name) {
  // The system keeps 15 bytes of a thread's name.
  (void)pthread_setname_np(thread.native_handle(), name.substr(0, 15).c_str());
}

}  // namespace qorvane::detail
