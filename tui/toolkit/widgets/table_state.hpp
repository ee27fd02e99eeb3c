// The view state of a table kept by its owner between frames: the selected row and the first visible row.
// Drawing the table moves the first visible row so that the selected row stays on screen.
#pragma once

#include <cstddef>
#include <optional>

namespace tk {

class TableState {
 public:
  std::optional<std::size_t> selected() const { return selected_; }
  // Selecting nothing also scrolls back to the first row.
  void select(std::optional<std::size_t> row) {
    selected_ = row;
    if (!row) offset_ = 0;
  }

  std::size_t offset() const { return offset_; }
  void set_offset(std::size_t first_visible_row) { offset_ = first_visible_row; }

  friend bool operator==(const TableState&, const TableState&) = default;

 private:
  std::optional<std::size_t> selected_;
  std::size_t offset_ = 0;
};

}  // namespace tk
