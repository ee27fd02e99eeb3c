// The footer line: status text, key help and the version at the right edge.
#include <fmt/format.h>

#include "main/screen.hpp"
#include "toolkit/widgets/paragraph.hpp"

namespace qorvane {

void draw_footer(tk::Frame& frame, tk::Rect area, const App& app) {
  std::string_view help;
  // A connected broker gets the full key help, a pending connect offers only quit, and otherwise
  // connect, config and quit are offered.
  if (app.broker) {
    help = " ↑↓/jk:select  Tab:focus  b:buy  s:sell  x:close/cancel  a:accounts  r:refresh  Esc:config  q:quit";
  } else if (app.connecting) {
    help = " connecting…  q:quit";
  } else {
    help = " c:connect  Esc:config  q:quit";
  }
  const tk::Style gray = tk::Style().fg(tk::Color::Gray);
  if (app.status.empty()) {
    frame.render_widget(tk::Paragraph(tk::Line(std::string(help), gray)), area);
  } else {
    // With a status shown, the help's leading blanks are dropped so the gray text starts with its
    // own two spaces. A help that is all blank leaves nothing after them.
    const auto start = help.find_first_not_of(" \t");
    const std::string_view rest = start == std::string_view::npos ? std::string_view() : help.substr(start);
    frame.render_widget(
        tk::Paragraph(tk::Line({tk::Span(fmt::format(" {} ", app.status),
                                         tk::Style().fg(tk::Color::White).bg(tk::Color::DarkGray)),
                                tk::Span(fmt::format("  {}", rest), gray)})),
        area);
  }
  // The version is drawn afterwards over the same area, right-aligned, so it lands on top of the
  // right end of the line.
  frame.render_widget(tk::Paragraph(tk::Line(fmt::format("v{} ", kVersionText), tk::Style().fg(tk::Color::DarkGray)))
                          .alignment(tk::Alignment::Right),
                      area);
}

}  // namespace qorvane
