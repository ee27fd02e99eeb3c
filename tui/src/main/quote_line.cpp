// The quote and hotkey line: the active symbol, its quote and the hotkey legend.
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/compile.h>
#include <fmt/format.h>

#include "base/replace_all.hpp"
#include "main/screen.hpp"
#include "toolkit/widgets/paragraph.hpp"

namespace qorvane {
namespace {

// Truncated toward zero; not a number gives 0, beyond the range the nearest limit.
std::int64_t whole_quantity(std::optional<double> quantity) {
  // An absent quantity gives 1, not 0. The range checks come before the cast because casting a
  // double outside the int64 range is undefined. Example: 2.9 gives 2 and -2.9 gives -2.
  if (!quantity) return 1;
  const double q = *quantity;
  if (std::isnan(q)) return 0;
  if (q >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (q <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(q);
}

}  // namespace

// Replacements run in order, so "Ctrl+Shift+K" becomes "C-S-K".
std::string shown_hotkey(std::string key) {
  replace_all(key, "Shift+", "S-");
  replace_all(key, "Alt+", "M-");
  replace_all(key, "Ctrl+", "C-");
  return key;
}

std::string hotkey_action_label(const HotkeyBinding& binding) {
  // Example: a limit_buy binding with quantity 2.7 reads "buy×2", and one without a quantity reads
  // "buy×1".
  if (binding.action == "limit_buy") return fmt::format(FMT_COMPILE("buy×{}"), whole_quantity(binding.quantity));
  if (binding.action == "limit_sell") return fmt::format(FMT_COMPILE("sell×{}"), whole_quantity(binding.quantity));
  if (binding.action == "close_half") return "½close";
  if (binding.action == "close_position") return "close";
  // Unknown actions show their own text.
  return binding.action;
}

void draw_quote_line(tk::Frame& frame, tk::Rect area, const App& app) {
  const tk::Style dim = tk::Style().fg(tk::Color::DarkGray);
  // Without an active symbol the line holds only a hint and no hotkey legend.
  if (!app.active_symbol) {
    frame.render_widget(
        tk::Paragraph(tk::Line("  navigate to a position or order — that symbol becomes active for hotkeys", dim)),
        area);
    return;
  }
  const std::string& symbol = *app.active_symbol;
  std::vector<tk::Span> spans;
  spans.reserve(16 + 2 * app.config.hotkeys.size());
  spans.emplace_back("  ");
  spans.emplace_back(symbol, tk::Style().fg(tk::Color::White).bold());
  spans.emplace_back("  ");

  // A symbol missing from app.state.quotes shows "no quote"; a quote that lacks a figure skips
  // that figure together with its label.
  if (auto it = app.state.quotes.find(symbol); it == app.state.quotes.end()) {
    spans.emplace_back("no quote", dim);
    spans.emplace_back("  ");
  } else {
    const Quote& q = it->second;
    // Drawn for every quote that streams in: the formats are parsed at compile time.
    const auto slot = [&](const char* label, std::optional<double> value, tk::Style style) {
      if (!value) return;
      spans.emplace_back(label, dim);
      spans.emplace_back(fmt::format(FMT_COMPILE("{:.2f}"), *value), style);
      spans.emplace_back("  ");
    };
    slot("Bid ", q.bid, tk::Style().fg(tk::Color::Green).bold());
    slot("Ask ", q.ask, tk::Style().fg(tk::Color::Red).bold());
    slot("Last ", q.last, tk::Style().fg(tk::Color::White));
  }

  if (!app.config.hotkeys.empty()) {
    // The bar that separates the quote from the legend appears only when there are hotkeys.
    spans.emplace_back("│  ", dim);
    bool first = true;
    for (const HotkeyBinding& binding : app.config.hotkeys) {
      // Two blanks go between legends, never before the first.
      if (!first) spans.emplace_back("  ");
      first = false;
      // A legend reads key, colon, action; for example, key "Ctrl+b" with limit_buy and quantity
      // 100 reads "C-b:buy×100".
      std::string legend = shown_hotkey(binding.key);
      legend += ':';
      legend += hotkey_action_label(binding);
      spans.emplace_back(std::move(legend), tk::Style().fg(tk::Color::Cyan));
    }
  }
  frame.render_widget(tk::Paragraph(tk::Line(std::move(spans))), area);
}

}  // namespace qorvane
