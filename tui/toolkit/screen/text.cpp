// Widths of styled text.
#include "toolkit/screen/text.hpp"

#include "toolkit/screen/unicode.hpp"

namespace tk {

std::size_t Span::width() const { return display_width(content); }

std::size_t Line::width() const {
  std::size_t w = 0;
  for (const Span& s : spans) w += s.width();
  return w;
}

}  // namespace tk
