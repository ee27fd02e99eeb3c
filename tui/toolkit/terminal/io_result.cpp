// Console errors built from the system's error number.
#include "toolkit/terminal/io_result.hpp"

#include <cerrno>
#include <cstring>

namespace tk {

IoError io_error_from_errno(const char* what) {
  const int code = errno;
  return IoError{code, std::string(what) + ": " + std::strerror(code)};
}

}  // namespace tk
