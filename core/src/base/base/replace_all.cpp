#include "base/replace_all.hpp"

namespace qorvane {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;  // it would be found everywhere, again and again
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace qorvane
