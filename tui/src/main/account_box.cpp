// The account box: equity, buying power, open P&L, day realized P&L, margin.
#include "main/screen.hpp"
#include "toolkit/layout/layout.hpp"
#include "toolkit/widgets/block.hpp"
#include "toolkit/widgets/paragraph.hpp"

namespace qorvane {
namespace {

const tk::Style kLabel = tk::Style().fg(tk::Color::Gray);
const tk::Style kFigure = tk::Style().fg(tk::Color::White).bold();

// Uses pnl_cell only for its text and drops its color, so equity, buying power and margin always
// show in white bold whatever their sign.
tk::Span figure(std::optional<double> value) { return tk::Span(pnl_cell(value).text, kFigure); }

// Keeps the color pnl_cell picks for the value, unlike figure().
tk::Span pnl_figure(std::optional<double> value) {
  PnlCell cell = pnl_cell(value);
  return tk::Span(std::move(cell.text), tk::Style().fg(cell.color).bold());
}

}  // namespace

void draw_account_box(tk::Frame& frame, tk::Rect area, const App& app) {
  const auto box = tk::Block().border_style(tk::Style().fg(tk::Color::Gray));
  frame.render_widget(box, area);
  const auto rows = tk::Layout::vertical({tk::Constraint::length(1), tk::Constraint::length(1)}).split(box.inner(area));

  // With no metrics yet, the box still draws every label, with figures taken from a
  // default-constructed AccountMetrics; the reference stays valid because that local lives until
  // the function returns.
  const AccountMetrics none;
  const AccountMetrics& m = app.state.metrics ? *app.state.metrics : none;
  frame.render_widget(tk::Paragraph(tk::Line({tk::Span("  Equity ", kLabel), figure(m.equity),
                                              tk::Span("     BP ", kLabel), figure(m.stockBuyingPower),
                                              tk::Span("     Open P&L ", kLabel), pnl_figure(m.openPl)})),
                      rows[0]);
  frame.render_widget(tk::Paragraph(tk::Line({tk::Span("  Day RPL ", kLabel), pnl_figure(m.dayClosedPl),
                                              tk::Span("     Margin ", kLabel), figure(m.initialMargin)})),
                      rows[1]);
}

}  // namespace qorvane
