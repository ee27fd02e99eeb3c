// The text members of a small JSON object that a record keeps (an
// instrument's `additionalFields`): one per key, sorted by key in byte
// order, as a map of texts holds them. They sit in one block, so that the
// handful of members of every instrument on the stream costs one
// allocation instead of a tree node each.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/field_kinds.hpp"

namespace qorvane::json {

class TextFields {
 public:
  using value_type = std::pair<std::string, std::string>;
  using const_iterator = std::vector<value_type>::const_iterator;
  using iterator = const_iterator;

  TextFields() = default;
  // Of a repeated key the last value counts.
  TextFields(std::initializer_list<value_type> members);
  TextFields(const TextMap& map);  // NOLINT: the same members

  const_iterator begin() const { return members_.begin(); }
  const_iterator end() const { return members_.end(); }
  std::size_t size() const { return members_.size(); }
  bool empty() const { return members_.empty(); }
  const_iterator find(std::string_view key) const;
  std::size_t count(std::string_view key) const { return find(key) != end() ? 1 : 0; }
  // The value of `key`; std::out_of_range when there is none.
  const std::string& at(std::string_view key) const;

  bool operator==(const TextFields&) const = default;
  friend bool operator==(const TextFields& a, const TextMap& b);

  // Sorted by key and one per key already.
  static TextFields from_sorted(std::vector<value_type>&& members) {
    TextFields fields;
    fields.members_ = std::move(members);
    return fields;
  }

 private:
  std::vector<value_type> members_;
};

namespace kind {

// An object whose every value is a string ("a map"; values "a string"),
// null giving absent; the same reading as OptMap.
struct OptFields {
  using type = std::optional<TextFields>;
  static bool read(element e, type& out, ReadContext& ctx);
};

}  // namespace kind
}  // namespace qorvane::json
