/*
 * Tests that drive tk::Terminal against a TestBackend, which records the bytes it is sent and
 * keeps a screen of cells built from them. Each test draws frames through draw or draw_rows. It
 * then checks either the exact byte stream or, through expect_screen_equals, that every backend
 * cell matches the buffer copied inside the draw callback. Most tests call clear_written between
 * frames so that only the latest frame's bytes are compared. The random tests use fixed seeds, so
 * every run replays the same frames, resizes and bands.
 */
#include "toolkit/terminal/terminal.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "toolkit/layout/layout.hpp"
#include "toolkit/terminal/test_backend.hpp"
#include "toolkit/widgets/block.hpp"
#include "toolkit/widgets/clear.hpp"
#include "toolkit/widgets/paragraph.hpp"
#include "toolkit/widgets/table.hpp"

namespace {

using tk::Buffer;
using tk::Color;
using tk::Frame;
using tk::Rect;
using tk::Style;
using tk::TestBackend;

// Unwraps the result of Terminal::create; the returned terminal writes to the given backend, so
// the backend must outlive it.
tk::Terminal make_terminal(TestBackend& backend) {
  auto t = tk::Terminal::create(backend);
  EXPECT_TRUE(t.ok());
  return std::move(t).value();
}

// Every cell of the frame must be on the test console exactly as drawn.
void expect_screen_equals(const TestBackend& backend, const Buffer& frame, const std::string& context) {
  // ASSERT_EQ returns from this void helper on a size mismatch, so the cell loop below never reads
  // past a smaller screen.
  ASSERT_EQ(backend.screen().area(), frame.area()) << context;
  for (std::uint16_t y = 0; y < frame.area().height; ++y) {
    for (std::uint16_t x = 0; x < frame.area().width; ++x) {
      const tk::Cell& want = frame.at(x, y);
      const tk::Cell& got = backend.cell(x, y);
      // The right half of a wide glyph shows in the glyph's colours, whatever the buffer holds there.
      const bool same = want.is_continuation() ? got.is_continuation() : want == got;
      if (!same) {
        ADD_FAILURE() << context << ": cell " << x << "," << y << " shows '" << got.symbol() << "' fg "
                      << static_cast<int>(got.fg) << " bg " << static_cast<int>(got.bg) << ", drawn '"
                      << want.symbol() << "' fg " << static_cast<int>(want.fg) << " bg "
                      << static_cast<int>(want.bg);
        // Stops at the first mismatch, so a broken frame gives one readable message and not one
        // per cell.
        return;
      }
    }
  }
  // Matching cells alone are not enough: every escape sequence the frame sent must also have been
  // one the backend understood.
  EXPECT_EQ(backend.unknown_sequences(), 0u) << context;
}

TEST(Terminal, FirstFrameClearsAndPaintsEverything) {
  TestBackend backend(20, 4);
  auto term = make_terminal(backend);
  Buffer drawn;
  ASSERT_TRUE(term.draw([&](Frame& f) {
    f.buffer().set_string(2, 1, "Hello", Style().fg(Color::Black).bg(Color::Cyan).bold(), 20);
    drawn = f.buffer();
  }));
  // rfind at position 0 is a starts-with check: the first frame must begin with an SGR reset
  // followed by erase-display.
  EXPECT_EQ(backend.written().rfind("\x1b[0m\x1b[2J", 0), 0u);
  // Two blanks, "Hello" in columns 2 to 6, then 13 blanks up to the width of 20.
  EXPECT_EQ(backend.row_text(1), "  Hello             ");
  // No set_cursor in the callback, so the cursor stays hidden after the frame.
  EXPECT_FALSE(backend.cursor_visible());
  expect_screen_equals(backend, drawn, "first frame");
}

TEST(Terminal, OneChangedCellWritesOnlyThatCell) {
  TestBackend backend(40, 10);
  auto term = make_terminal(backend);
  // Every call draws the same row except the price, so any bytes sent come from the price alone.
  auto draw_price = [&](const char* price) {
    return term.draw([&](Frame& f) {
      f.buffer().set_string(0, 0, "  AAPL  ", Style().fg(Color::White).bold(), 40);
      f.buffer().set_string(8, 0, "Bid ", Style().fg(Color::DarkGray), 40);
      f.buffer().set_string(12, 0, price, Style().fg(Color::Green).bold(), 40);
      f.buffer().set_string(0, 5, "status", Style(), 40);
    });
  };
  ASSERT_TRUE(draw_price("187.25"));
  backend.clear_written();
  // The price starts at x 12, so only the last digit, at x 17, changes from '5' to '6'.
  ASSERT_TRUE(draw_price("187.26"));
  // Cursor to row 1, column 18 (1-based), bold green from the default colours, the digit.
  EXPECT_EQ(backend.written(), "\x1b[1;18H\x1b[1;32m6");
  EXPECT_EQ(term.last_frame_bytes(), backend.written().size());

  backend.clear_written();
  ASSERT_TRUE(draw_price("187.26"));
  EXPECT_EQ(backend.written(), "");  // nothing changed, nothing sent
}

// A full trading-like screen where one quote moves: the frame must stay small.
TEST(Terminal, QuoteChangeOnAFullScreenIsCheap) {
  TestBackend backend(120, 40);
  auto term = make_terminal(backend);
  // Returns a frame callback with bid and ask captured by copy, so both frames build the same
  // layout apart from the two prices.
  auto scene = [](const char* bid, const char* ask) {
    return [=](Frame& f) {
      const auto bands = tk::Layout::vertical({tk::Constraint::length(1), tk::Constraint::length(4),
                                               tk::Constraint::length(1), tk::Constraint::min(6),
                                               tk::Constraint::length(1)})
                             .split(f.area());
      tk::Paragraph(tk::Line({tk::Span(" dxTrade ", Style().fg(Color::Black).bg(Color::Cyan).bold()),
                              tk::Span("  ACC-1  PAPER", Style().fg(Color::White)), tk::Span("  "),
                              tk::Span(" CONNECTED ", Style().fg(Color::Black).bg(Color::Green).bold())}))
          .render(bands[0], f.buffer());
      tk::Block().border_style(Style().fg(Color::Gray)).render(bands[1], f.buffer());
      tk::Paragraph(tk::Line({tk::Span("  "), tk::Span("AAPL", Style().fg(Color::White).bold()), tk::Span("  "),
                              tk::Span("Bid ", Style().fg(Color::DarkGray)), tk::Span(bid, Style().fg(Color::Green).bold()),
                              tk::Span("  "), tk::Span("Ask ", Style().fg(Color::DarkGray)),
                              tk::Span(ask, Style().fg(Color::Red).bold()), tk::Span("  "),
                              tk::Span("│  ", Style().fg(Color::DarkGray)), tk::Span("S-!:buy×1", Style().fg(Color::Cyan))}))
          .render(bands[2], f.buffer());
      std::vector<tk::Row> rows;
      for (int i = 0; i < 20; ++i) rows.push_back(tk::Row({tk::TableCell("SYM" + std::to_string(i)), "100.0", "12.34"}));
      tk::TableState state;
      // A selected row adds highlight colours; they must survive the diff unchanged because the
      // selection is the same in both frames.
      state.select(3);
      tk::Table(std::move(rows), {tk::Constraint::percentage(40), tk::Constraint::percentage(30), tk::Constraint::percentage(30)})
          .header(tk::Row({"Symbol", "Qty", "Cost"}, Style().fg(Color::Yellow).bold()))
          .block(tk::Block().border_style(Style().fg(Color::Cyan)).title(tk::Line(" Positions (20) ")))
          .highlight_style(Style().fg(Color::White).bg(Color::Blue).bold())
          .render(bands[3], f.buffer(), state);
      tk::Paragraph(tk::Line(" c:connect  Esc:config  q:quit", Style().fg(Color::Gray))).render(bands[4], f.buffer());
    };
  };
  ASSERT_TRUE(term.draw(scene("187.25", "187.27")));
  backend.clear_written();
  ASSERT_TRUE(term.draw(scene("187.31", "187.33")));
  // Bid goes from 187.25 to 187.31 and ask from 187.27 to 187.33. Under 40 bytes means two short
  // moves with their colours and digits, not a repaint of the 120x40 screen.
  EXPECT_LT(backend.written().size(), 40u) << testing::PrintToString(backend.written());
  // bands[2] starts at row 5, below the 1-row title band and the 4-row block.
  EXPECT_EQ(backend.row_text(5).rfind("  AAPL  Bid 187.31  Ask 187.33  │  S-!:buy×1  ", 0), 0u);
  EXPECT_EQ(backend.unknown_sequences(), 0u);
}

TEST(Terminal, ColourChangesSendOnlyTheDifference) {
  struct Case {
    const char* name;
    Style first;
    Style second;
    std::string expected;  // after the cursor steps back one cell onto column 1
  };
  const Case cases[] = {
      {"foreground only", Style().fg(Color::Green), Style().fg(Color::Red), "\x1b[31m"},
      {"bright foreground", Style().fg(Color::Green), Style().fg(Color::White), "\x1b[97m"},
      {"background", Style().bg(Color::Blue), Style().bg(Color::DarkGray), "\x1b[100m"},
      {"bold off keeps colours", Style().fg(Color::Red).bold(), Style().fg(Color::Red), "\x1b[22m"},
      {"all back to default is a reset", Style().fg(Color::Red).bg(Color::Blue).bold(), Style(), "\x1b[0m"},
  };
  // Each case gets a fresh backend and terminal, so the pen left by one case cannot change the
  // bytes expected in the next.
  for (const auto& c : cases) {
    TestBackend backend(10, 2);
    auto term = make_terminal(backend);
    // Column 0 fixes the pen at `first`; column 1 then changes from `first` to `second`.
    ASSERT_TRUE(term.draw([&](Frame& f) { f.buffer().set_string(0, 0, "ab", c.first, 10); }));
    backend.clear_written();
    ASSERT_TRUE(term.draw([&](Frame& f) {
      f.buffer().set_string(0, 0, "a", c.first, 10);
      f.buffer().set_string(1, 0, "b", c.second, 10);
    }));
    // After the first frame the cursor rests just past 'b' in column 2, so reaching column 1 is
    // the one-step-left sequence; only the attributes that differ follow.
    EXPECT_EQ(backend.written(), "\x1b[D" + c.expected + "b") << c.name;
  }
}

TEST(Terminal, CursorMovesAreTheShortestForm) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> cells;  // (x, y) changed in the second frame
    std::string expected;
  };
  // Positions are 1-based row;column, so (3,2) is "3;4". A gap of two dots costs 2 bytes against 4
  // for "7G". Writing in the last column, x 39, leaves the cursor position unknown, so an absolute
  // move follows. After X at (0,2) the cursor is at column 1, directly above (1,3), so one step
  // down is enough. After X at (5,2), CR LF reaches (0,3) in 2 bytes.
  const Case cases[] = {
      {"two neighbours: one move", {{3, 2}, {4, 2}}, "\x1b[3;4HXX"},
      {"short gap on the same row: rewrite the gap", {{3, 2}, {6, 2}}, "\x1b[3;4HX..X"},
      {"long gap on the same row: column move", {{3, 2}, {30, 2}}, "\x1b[3;4HX\x1b[31GX"},
      {"start of the next row", {{39, 2}, {0, 3}}, "\x1b[3;40HX\x1b[4HX"},
      {"back one and down two", {{5, 2}, {5, 4}}, "\x1b[3;6HX\x1b[5;6HX"},
      {"straight down", {{39, 1}, {0, 2}, {1, 3}}, "\x1b[2;40HX\x1b[3HX\x1b[BX"},
      {"start of the next row after a write", {{5, 2}, {0, 3}}, "\x1b[3;6HX\r\nX"},
      {"home", {{0, 0}}, "\x1b[HX"},
  };
  for (const auto& c : cases) {
    TestBackend backend(40, 6);
    auto term = make_terminal(backend);
    auto fill = [](Frame& f) {
      // Every cell starts as '.', so a rewritten gap repeats the dots already on screen.
      for (std::uint16_t y = 0; y < 6; ++y) f.buffer().set_string(0, y, std::string(40, '.'), Style(), 40);
    };
    ASSERT_TRUE(term.draw(fill));
    backend.clear_written();
    ASSERT_TRUE(term.draw([&](Frame& f) {
      fill(f);
      for (auto [x, y] : c.cells) f.buffer().set_string(x, y, "X", Style(), 1);
    }));
    EXPECT_EQ(backend.written(), c.expected) << c.name;
    EXPECT_EQ(backend.unknown_sequences(), 0u);
  }
}

TEST(Terminal, ResizeRepaintsEverythingAtTheNewSize) {
  TestBackend backend(30, 5);
  auto term = make_terminal(backend);
  auto scene = [](Frame& f) {
    const Rect a = f.area();
    tk::Block().border_style(Style().fg(Color::Gray)).title(tk::Line(" Orders ")).render(a, f.buffer());
    // The version text sits right-aligned on the last row and overwrites the block's bottom border
    // there.
    tk::Paragraph(tk::Line("v1 ", Style().fg(Color::DarkGray)))
        .alignment(tk::Alignment::Right)
        .render(Rect(0, static_cast<std::uint16_t>(a.height - 1), a.width, 1), f.buffer());
  };
  ASSERT_TRUE(term.draw(scene));
  backend.resize(24, 8);  // a terminal keeps stale text after a resize; the repaint must not rely on it
  backend.clear_written();
  Buffer drawn;
  ASSERT_TRUE(term.draw([&](Frame& f) {
    // The frame takes the backend's new size before the callback runs.
    EXPECT_EQ(f.area(), Rect(0, 0, 24, 8));
    scene(f);
    drawn = f.buffer();
  }));
  // A resize discards the diff: the new frame starts with a reset and a full erase.
  EXPECT_EQ(backend.written().rfind("\x1b[0m\x1b[2J", 0), 0u);
  EXPECT_EQ(term.area(), Rect(0, 0, 24, 8));
  expect_screen_equals(backend, drawn, "after resize");
  std::string bottom = "└";
  for (int i = 0; i < 20; ++i) bottom += "─";
  // At width 24 the row is the corner, 20 dashes in columns 1 to 20, then "v1 " over columns 21 to
  // 23 in place of the right corner.
  EXPECT_EQ(backend.row_text(7), bottom + "v1 ");
}

TEST(Terminal, CursorIsHiddenWhileDrawingAndShownWhenAskedOrDropped) {
  TestBackend backend(10, 3);
  {
    auto term = make_terminal(backend);
    ASSERT_TRUE(term.draw([](Frame&) {}));
    EXPECT_FALSE(backend.cursor_visible());
    // A frame that calls set_cursor leaves the cursor visible at that cell.
    ASSERT_TRUE(term.draw([](Frame& f) { f.set_cursor(4, 2); }));
    EXPECT_TRUE(backend.cursor_visible());
    EXPECT_EQ(backend.cursor_x(), 4);
    EXPECT_EQ(backend.cursor_y(), 2);
    // The next frame without set_cursor hides it again.
    ASSERT_TRUE(term.draw([](Frame&) {}));
    EXPECT_FALSE(backend.cursor_visible());
    tk::Terminal moved = std::move(term);  // the moved-from terminal must not restore anything
    EXPECT_FALSE(backend.cursor_visible());
  }
  // Destroying the terminal that took over ownership shows the cursor again.
  EXPECT_TRUE(backend.cursor_visible());
}

TEST(Terminal, FailedWriteLeadsToAFullRepaint) {
  TestBackend backend(10, 2);
  auto term = make_terminal(backend);
  ASSERT_TRUE(term.draw([](Frame& f) { f.buffer().set_string(0, 0, "one", Style(), 10); }));
  // The next backend write fails with this message instead of writing.
  backend.fail_next_write("disk full");
  auto r = term.draw([](Frame& f) { f.buffer().set_string(0, 0, "two", Style(), 10); });
  ASSERT_FALSE(r.ok());
  // draw passes on the backend's message unchanged.
  EXPECT_EQ(r.error().message, "disk full");
  backend.clear_written();
  ASSERT_TRUE(term.draw([](Frame& f) { f.buffer().set_string(0, 0, "two", Style(), 10); }));
  // The failed frame may have reached the screen only in part, so the next frame does not diff
  // against "one": it starts with a reset and an erase.
  EXPECT_EQ(backend.written().rfind("\x1b[0m\x1b[2J", 0), 0u);
  EXPECT_EQ(backend.row_text(0), "two       ");
}

TEST(Terminal, ClearEmptiesTheScreenAndTheNextFrameIsComplete) {
  TestBackend backend(10, 2);
  auto term = make_terminal(backend);
  ASSERT_TRUE(term.draw([](Frame& f) { f.buffer().set_string(0, 0, "abc", Style(), 10); }));
  // clear blanks the screen at once, without waiting for a frame.
  ASSERT_TRUE(term.clear());
  EXPECT_EQ(backend.row_text(0), "          ");
  ASSERT_TRUE(term.draw([](Frame& f) { f.buffer().set_string(0, 0, "abc", Style(), 10); }));
  // The same "abc" as before the clear is written again, so the next frame is not diffed against
  // the frame drawn before the clear.
  EXPECT_EQ(backend.row_text(0), "abc       ");
}

// Random frames (text in all colours, wide glyphs, popups cleared over them):
// after every frame the console must show exactly what was drawn.
TEST(Terminal, RandomFramesAlwaysLeaveTheConsoleShowingTheFrame) {
  // The mix includes two-column glyphs, multi-byte symbols and a blank, so wide-glyph halves get
  // overwritten from either side.
  const char* words[] = {"AAPL", "187.25", "—", "…", "▌", "●", "·", "↑↓", "×½", "│", "日本", "株式", "é", " ", "x:close"};
  std::mt19937 rng(42);
  TestBackend backend(37, 9);
  auto term = make_terminal(backend);
  for (int frame = 0; frame < 300; ++frame) {
    // On frames 96, 193 and 290 the console resizes to a width of 20 to 49 and a height of 3 to
    // 12.
    if (frame % 97 == 96) backend.resize(static_cast<std::uint16_t>(20 + rng() % 30), static_cast<std::uint16_t>(3 + rng() % 10));
    Buffer drawn;
    ASSERT_TRUE(term.draw([&](Frame& f) {
      const Rect a = f.area();
      const int writes = 1 + static_cast<int>(rng() % 25);
      for (int i = 0; i < writes; ++i) {
        Style s;
        // rng() % 16 picks one of the first 16 Color values.
        if (rng() % 2) s = s.fg(static_cast<Color>(rng() % 16));
        if (rng() % 3 == 0) s = s.bg(static_cast<Color>(rng() % 16));
        if (rng() % 2) s = s.bold();
        f.buffer().set_string(static_cast<std::uint16_t>(rng() % a.width), static_cast<std::uint16_t>(rng() % a.height),
                              words[rng() % std::size(words)], s, a.width);
      }
      if (rng() % 4 == 0) {
        // The 9x4 popup can start near the edge and reach past the buffer; Clear and Block must
        // then draw only the part inside.
        const Rect popup(static_cast<std::uint16_t>(rng() % a.width), static_cast<std::uint16_t>(rng() % a.height), 9, 4);
        tk::Clear{}.render(popup, f.buffer());
        tk::Block().border_style(Style().fg(Color::Cyan)).title(tk::Line(" P ")).render(popup, f.buffer());
      }
      drawn = f.buffer();
    }));
    expect_screen_equals(backend, drawn, "frame " + std::to_string(frame));
    // Stops at the first failing frame, because every later frame would fail for the same cause.
    if (HasFailure()) return;
  }
}

// Whole frames and frames of a few rows in random turns: after each, the
// console shows the last whole frame with every band drawn since over it.
TEST(Terminal, RowFramesChangeOnlyTheirRows) {
  const char* words[] = {"AAPL", "187.25", "—", "…", "▌", "日本", "株式", "é", " ", "x:close"};
  std::mt19937 rng(7);
  TestBackend backend(31, 8);
  auto term = make_terminal(backend);
  // What the console should show: the last whole frame with each band drawn since pasted over it.
  Buffer shown;
  auto scribble = [&](Buffer& b, Rect a) {
    const int writes = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < writes; ++i) {
      Style s;
      if (rng() % 2) s = s.fg(static_cast<Color>(rng() % 16));
      if (rng() % 3 == 0) s = s.bg(static_cast<Color>(rng() % 16));
      b.set_string(static_cast<std::uint16_t>(a.x + rng() % a.width), static_cast<std::uint16_t>(a.y + rng() % a.height),
                   words[rng() % std::size(words)], s, a.width);
    }
  };
  int row_frames = 0;
  for (int frame = 0; frame < 300; ++frame) {
    // Frame 0 is always whole, because draw_rows gives way until a whole frame has been drawn;
    // after that, about one frame in five is whole.
    if (frame == 0 || rng() % 5 == 0) {
      ASSERT_TRUE(term.draw([&](Frame& f) {
        scribble(f.buffer(), f.area());
        shown = f.buffer();
      }));
    } else {
      const auto top = static_cast<std::uint16_t>(rng() % 8);
      // Bands span all 31 columns; top is 0 to 7 and the height is 1 to 8 - top, so a band never
      // passes the bottom row.
      const Rect band(0, top, 31, static_cast<std::uint16_t>(1 + rng() % (8 - top)));
      auto drawn = term.draw_rows(band, [&](Frame& f) {
        EXPECT_EQ(f.area(), band);
        scribble(f.buffer(), band);
        // Drawing past the band reaches nothing.
        f.buffer().set_string(0, static_cast<std::uint16_t>((band.bottom()) % 8), "OUTSIDE", Style(), 31);
        // Only the band's buffer is pasted, so shown keeps the earlier cells outside the band.
        shown.paste(f.buffer());
      });
      ASSERT_TRUE(drawn.ok());
      // true means the band was drawn, not declined in favour of a whole frame.
      ASSERT_TRUE(drawn.value());
      ++row_frames;
    }
    expect_screen_equals(backend, shown, "frame " + std::to_string(frame));
    EXPECT_FALSE(backend.cursor_visible());
    if (HasFailure()) return;
  }
  // About four in five of 300 frames are bands, so more than 100 shows the band path really ran.
  EXPECT_GT(row_frames, 100);
}

// When the whole screen must be drawn, draw_rows draws nothing and says so.
TEST(Terminal, RowFramesGiveWayToAWholeFrame) {
  struct Case {
    const char* what;
    Rect band;
    // Runs after a first whole frame; nullptr means no whole frame is drawn first.
    void (*before)(TestBackend&, tk::Terminal&);
  };
  const Case cases[] = {
      {"a band of whole rows", Rect(0, 1, 12, 2), [](TestBackend&, tk::Terminal&) {}},
      {"the first frame still to come", Rect(0, 1, 12, 1), nullptr},
      {"the console resized", Rect(0, 1, 12, 1), [](TestBackend& b, tk::Terminal&) { b.resize(14, 4); }},
      {"a failed write since", Rect(0, 1, 12, 1),
       [](TestBackend& b, tk::Terminal& t) {
         b.fail_next_write("disk full");
         (void)t.draw([](Frame& f) { f.buffer().set_string(0, 0, "lost", Style(), 12); });
       }},
      {"a band narrower than the screen", Rect(1, 1, 11, 1), [](TestBackend&, tk::Terminal&) {}},
      {"a band past the bottom", Rect(0, 3, 12, 2), [](TestBackend&, tk::Terminal&) {}},
      {"an empty band", Rect(0, 1, 12, 0), [](TestBackend&, tk::Terminal&) {}},
  };
  for (const Case& c : cases) {
    TestBackend backend(12, 4);
    auto term = make_terminal(backend);
    if (c.before != nullptr) {
      ASSERT_TRUE(term.draw([](Frame& f) { f.buffer().set_string(0, 0, "whole", Style(), 12); }));
      c.before(backend, term);
    }
    // Only the band of whole rows after a first frame may draw; every other case must decline.
    const bool expected = c.before != nullptr && std::string_view(c.what) == "a band of whole rows";
    backend.clear_written();
    bool rendered = false;
    auto drawn = term.draw_rows(c.band, [&](Frame& f) {
      rendered = true;
      f.buffer().set_string(0, c.band.y, "rows", Style(), 12);
    });
    ASSERT_TRUE(drawn.ok()) << c.what;
    EXPECT_EQ(drawn.value(), expected) << c.what;
    EXPECT_EQ(rendered, expected) << c.what;
    if (!expected) {
      // A declined band sends nothing and does not call its callback.
      EXPECT_EQ(backend.written(), "") << c.what;
      // The whole frame that follows repaints as it must.
      ASSERT_TRUE(term.draw([](Frame& f) { f.buffer().set_string(0, 2, "again", Style(), 12); })) << c.what;
      EXPECT_EQ(backend.row_text(2).rfind("again", 0), 0u) << c.what;
      // "whole" gone from row 0 shows the following whole frame erased the screen and did not diff
      // against it.
      EXPECT_EQ(backend.row_text(0).find("whole"), std::string::npos) << c.what;
    } else {
      EXPECT_EQ(backend.row_text(0).rfind("whole", 0), 0u) << c.what;
      // An accepted band leaves row 0 of the whole frame alone and writes only its own row.
      EXPECT_EQ(backend.row_text(1).rfind("rows", 0), 0u) << c.what;
    }
  }
}

// A band that asks for the cursor shows it there; the next band without
// one hides it again, as whole frames do.
TEST(Terminal, RowFramesShowAndHideTheCursorAsWholeFramesDo) {
  TestBackend backend(12, 4);
  auto term = make_terminal(backend);
  ASSERT_TRUE(term.draw([](Frame& f) { f.buffer().set_string(0, 0, "whole", Style(), 12); }));
  auto with_cursor = term.draw_rows(Rect(0, 2, 12, 1), [](Frame& f) {
    f.buffer().set_string(0, 2, "typed", Style(), 12);
    // The cursor lies inside the band, on row 2.
    f.set_cursor(5, 2);
  });
  ASSERT_TRUE(with_cursor.ok() && with_cursor.value());
  EXPECT_TRUE(backend.cursor_visible());
  EXPECT_EQ(backend.cursor_x(), 5);
  EXPECT_EQ(backend.cursor_y(), 2);
  auto without = term.draw_rows(Rect(0, 2, 12, 1), [](Frame& f) { f.buffer().set_string(0, 2, "done", Style(), 12); });
  ASSERT_TRUE(without.ok() && without.value());
  EXPECT_FALSE(backend.cursor_visible());
  // "done" is four letters, yet the fifth letter of "typed" is gone too: the band is drawn blank
  // and then in full, so the row shows "done" and 8 blanks.
  EXPECT_EQ(backend.row_text(2), "done        ");
}

}  // namespace
