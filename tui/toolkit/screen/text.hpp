// Styled text: a Span is a run of characters in one style, a Line is a row of spans.
// A Line's own style lies under its spans' styles and covers only the text, not the row.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/screen/style.hpp"

namespace tk {

struct Span {
  std::string content;
  Style style;

  Span() = default;
  Span(std::string text, Style s = {}) : content(std::move(text)), style(s) {}
  Span(const char* text, Style s = {}) : content(text), style(s) {}

  std::size_t width() const;  // in terminal columns
};

struct Line {
  std::vector<Span> spans;
  Style style;

  Line() = default;
  Line(std::string text, Style s = {}) { spans.emplace_back(std::move(text), s); }
  Line(const char* text, Style s = {}) { spans.emplace_back(text, s); }
  Line(std::vector<Span> s, Style line_style = {}) : spans(std::move(s)), style(line_style) {}
  Line(std::initializer_list<Span> s) : spans(s) {}

  std::size_t width() const;  // in terminal columns
};

}  // namespace tk
