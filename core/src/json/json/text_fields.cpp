#include "json/text_fields.hpp"

#include <algorithm>
#include <stdexcept>

#include "json/small_buffer.hpp"

namespace qorvane::json {
namespace {

using simdjson::dom::element_type;

// Members in text order, some value not a string: the error a map of texts
// gives, or the members when only an earlier occurrence of a key was bad
// (a parsed value holds the last occurrence only).
bool read_members_slowly(simdjson::dom::object object, std::optional<TextFields>& out, ReadContext& ctx) {
  std::string value;
  if (ctx.text_order) {
    for (auto member : object) {
      if (!kind::Text::read(member.value, value, ctx)) return false;
    }
  }
  // As a parsed value: one per key, keys in byte order, so that the error is
  // the one of the first bad value in key order.
  std::vector<TextFields::value_type> members;
  for (const auto& member : sorted_members(object)) {
    if (!kind::Text::read(member.value, value, ctx)) return false;
    members.emplace_back(std::string(member.key), std::move(value));
  }
  out = TextFields::from_sorted(std::move(members));
  return true;
}

}  // namespace

TextFields::TextFields(std::initializer_list<value_type> members) {
  std::vector<value_type> sorted(members);
  sort_stable(sorted.data(), sorted.size(), [](const value_type& a, const value_type& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (i + 1 < sorted.size() && sorted[i + 1].first == sorted[i].first) continue;
    members_.push_back(std::move(sorted[i]));
  }
}

TextFields::TextFields(const TextMap& map) : members_(map.begin(), map.end()) {}

TextFields::const_iterator TextFields::find(std::string_view key) const {
  auto found = std::lower_bound(members_.begin(), members_.end(), key,
                                [](const value_type& m, std::string_view k) { return std::string_view(m.first) < k; });
  return found != members_.end() && found->first == key ? found : members_.end();
}

const std::string& TextFields::at(std::string_view key) const {
  auto found = find(key);
  if (found == end()) throw std::out_of_range("TextFields::at");
  return found->second;
}

bool operator==(const TextFields& a, const TextMap& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
           return x.first == y.first && x.second == y.second;
         });
}

namespace kind {

bool OptFields::read(element e, type& out, ReadContext& ctx) {
  if (e.is_null()) {
    out.reset();
    return true;
  }
  if (e.type() != element_type::OBJECT) return ctx.invalid_type(e, "a map");
  auto object = as_object(e);
  // The members are sorted as views, then each text is made once in its
  // place: no string is moved or assigned twice.
  struct Member {
    std::string_view key;
    std::string_view value;
  };
  SmallBuffer<Member, 16> gathered(object.size());
  for (auto member : object) {
    if (member.value.type() != element_type::STRING) return read_members_slowly(object, out, ctx);
    gathered.push_back({member.key, member.value.get_string().value_unsafe()});
  }
  Member* members = gathered.data();
  std::size_t count = gathered.size();
  sort_stable(members, count, [](const Member& a, const Member& b) { return a.key < b.key; });
  std::vector<TextFields::value_type> kept;
  kept.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (i + 1 < count && members[i + 1].key == members[i].key) continue;
    kept.emplace_back(std::piecewise_construct, std::forward_as_tuple(members[i].key),
                      std::forward_as_tuple(members[i].value));
  }
  out = TextFields::from_sorted(std::move(kept));
  return true;
}

}  // namespace kind
}  // namespace qorvane::json
