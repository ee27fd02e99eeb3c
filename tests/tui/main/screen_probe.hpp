// Draws an App into an in-memory console and finds texts on it by column,
// so screen tests can check what a trader would see and in which colours.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "main/app.hpp"
#include "main/screen.hpp"
#include "toolkit/terminal/terminal.hpp"
#include "toolkit/terminal/test_backend.hpp"

namespace qorvane::testing {

inline App make_app(Config config = Config()) { return App(std::move(config)); }

class ScreenProbe {
 public:
  ScreenProbe(std::uint16_t width, std::uint16_t height) : backend_(width, height) {
    auto created = tk::Terminal::create(backend_);
    terminal_.emplace(std::move(created.value()));
  }

  void draw(App& app) {
    auto drawn = terminal_->draw([&](tk::Frame& frame) { qorvane::draw(frame, app); });
    ASSERT_TRUE(drawn.ok());
  }

  tk::TestBackend& backend() { return backend_; }
  tk::Terminal& terminal() { return *terminal_; }
  std::string row(std::uint16_t y) const { return backend_.row_text(y); }
  const tk::Cell& cell(std::uint16_t x, std::uint16_t y) const { return backend_.cell(x, y); }

  // Column where `text` starts on row y, if it is there.
  std::optional<std::uint16_t> find(std::uint16_t y, std::string_view text, std::uint16_t from = 0) const {
    const std::uint16_t width = backend_.screen().area().width;
    for (std::uint16_t x = from; x < width; ++x) {
      std::string run;
      for (std::uint16_t c = x; c < width && run.size() < text.size(); ++c) run.append(cell(c, y).symbol());
      if (run.substr(0, text.size()) == text) return x;
    }
    return std::nullopt;
  }
  // First row holding `text`.
  std::optional<std::uint16_t> find_row(std::string_view text) const {
    for (std::uint16_t y = 0; y < backend_.screen().area().height; ++y)
      if (row(y).find(text) != std::string::npos) return y;
    return std::nullopt;
  }

 private:
  tk::TestBackend backend_;
  std::optional<tk::Terminal> terminal_;
};

// Checks colours and bold of the cell at (x, y).
inline void expect_style(const tk::Cell& c, tk::Color fg, tk::Color bg, bool bold, const std::string& where) {
  EXPECT_EQ(c.fg, fg) << where;
  EXPECT_EQ(c.bg, bg) << where;
  EXPECT_EQ(tk::contains(c.modifiers, tk::Modifier::Bold), bold) << where;
}

}  // namespace qorvane::testing
