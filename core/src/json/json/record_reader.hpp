// The one reading engine of every record: a record declares a table of its
// fields (JSON key, member, kind, what a missing key gives) and the engine
// reads it from an object (by key) or an array (by position).
//
//   template <> struct RecordSpec<LevelWire> {
//     static constexpr std::string_view name = "LevelWire";
//     static constexpr std::array fields = {
//         field<&LevelWire::price, kind::Real>("price", Missing::Required),
//         field<&LevelWire::size, kind::Int64>("size", Missing::Required)};
//   };
//   Result<LevelWire> level = read_record<LevelWire>(element);
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <simdjson.h>

#include "base/error.hpp"
#include "json/field_kinds.hpp"
#include "json/read_context.hpp"

namespace qorvane::json {

// What a field holds when its key is missing (or, in array form, when the
// array ends before it).
enum class Missing : std::uint8_t {
  Absent,           // the record's own initial value (absent, empty, 0)
  Required,         // "missing field `x`" / "invalid length n, expected struct X with N elements"
  RequiredInArray,  // absent in object form, but an array must reach this element
};

template <class R>
struct Field {
  std::string_view key;
  bool (*read)(R&, simdjson::dom::element, ReadContext&);
  Missing missing;
};

template <class R>
struct RecordSpec;  // specialised per record: `name` and `fields`

namespace detail {

template <class T>
struct member_of;
template <class R, class M>
struct member_of<M R::*> {
  using record = R;
  using type = M;
};

template <auto Member, class Kind>
bool read_member(typename member_of<decltype(Member)>::record& record, simdjson::dom::element e,
                 ReadContext& ctx) {
  return Kind::read(e, record.*Member, ctx);
}

// Looking up a member's key runs for every member of every record on the
// stream, so it is a small open-addressed hash table per record, built once:
// a cheap hash of the length and three bytes, then one exact comparison.
inline std::size_t key_hash(std::string_view key) {
  std::size_t n = key.size();
  if (n == 0) return 0;
  auto b = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(key[i])); };
  return n * 0x9E3779B1u ^ b(0) * 0x85EBCA77u ^ b(n / 2) * 0xC2B2AE3Du ^ b(n - 1) * 0x27D4EB2Fu;
}

template <class R>
struct KeyTable {
  static constexpr std::size_t size = 128;  // more than twice the largest field count
  std::array<std::int8_t, size> slots{};    // field index + 1; 0 is empty

  KeyTable() {
    const auto& fields = RecordSpec<R>::fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      std::size_t h = key_hash(fields[i].key) & (size - 1);
      while (slots[h] != 0) h = (h + 1) & (size - 1);
      slots[h] = static_cast<std::int8_t>(i + 1);
    }
  }
};

// Keys are short: overlapping word loads compare a key of up to 32 bytes
// without a call or a byte loop ("quantityIncrement" and its like are 17).
[[gnu::always_inline]] inline bool key_equals(std::string_view a, std::string_view b) {
  std::size_t n = a.size();
  if (n != b.size()) return false;
  auto load8 = [](const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  };
  auto load4 = [](const char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  };
  if (n >= 8) {
    if (n > 32) return std::memcmp(a.data(), b.data(), n) == 0;
    if (n > 16) {
      return load8(a.data()) == load8(b.data()) && load8(a.data() + 8) == load8(b.data() + 8) &&
             load8(a.data() + n - 16) == load8(b.data() + n - 16) && load8(a.data() + n - 8) == load8(b.data() + n - 8);
    }
    return load8(a.data()) == load8(b.data()) && load8(a.data() + n - 8) == load8(b.data() + n - 8);
  }
  if (n >= 4) return load4(a.data()) == load4(b.data()) && load4(a.data() + n - 4) == load4(b.data() + n - 4);
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

template <class R>
int field_index(std::string_view key) {
  static const KeyTable<R> table;
  const auto& fields = RecordSpec<R>::fields;
  for (std::size_t h = key_hash(key) & (KeyTable<R>::size - 1);; h = (h + 1) & (KeyTable<R>::size - 1)) {
    int slot = table.slots[h];
    if (slot == 0) return -1;
    if (key_equals(fields[slot - 1].key, key)) return slot - 1;
  }
}

// Brokers send the members of one record kind in the same order message
// after message, so the field that followed the previous one last time is
// tried before the hash table.
template <class R>
class KeyCursor {
 public:
  int next(std::string_view key) {
    const auto& fields = RecordSpec<R>::fields;
    std::int8_t& guess = successor()[static_cast<std::size_t>(previous_ + 1)];
    int index = guess;
    if (index < 0 || !key_equals(fields[index].key, key)) {
      index = field_index<R>(key);
      if (index < 0) return -1;
      guess = static_cast<std::int8_t>(index);
    }
    previous_ = index;
    return index;
  }

 private:
  static std::array<std::int8_t, RecordSpec<R>::fields.size() + 1>& successor() {
    thread_local auto table = [] {
      std::array<std::int8_t, RecordSpec<R>::fields.size() + 1> t;
      t.fill(-1);
      return t;
    }();
    return table;
  }
  int previous_ = -1;
};

template <class R>
const std::string& struct_name() {
  static const std::string name = "struct " + std::string(RecordSpec<R>::name);
  return name;
}

template <class R>
const std::string& struct_with_count() {
  static const std::string text = [] {
    std::size_t n = RecordSpec<R>::fields.size();
    return struct_name<R>() + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
  }();
  return text;
}

template <class R>
bool missing_fields_ok(std::uint64_t seen, ReadContext& ctx) {
  const auto& fields = RecordSpec<R>::fields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!(seen >> i & 1) && fields[i].missing == Missing::Required) return ctx.missing_field(fields[i].key);
  }
  return true;
}

template <class R>
bool read_object(simdjson::dom::object object, R& out, ReadContext& ctx) {
  const auto& fields = RecordSpec<R>::fields;
  static_assert(RecordSpec<R>::fields.size() <= 64, "a record has at most 64 fields");
  std::uint64_t seen = 0;
  if (ctx.text_order) {
    for (auto member : object) {
      int i = field_index<R>(member.key);
      if (i < 0) continue;
      if (seen >> i & 1) return ctx.duplicate_field(fields[i].key);
      seen |= std::uint64_t{1} << i;
      if (!fields[i].read(out, member.value, ctx)) return false;
    }
    return missing_fields_ok<R>(seen, ctx);
  }
  // Fast path in text order. Only when a known key repeats or a field fails
  // does the visiting order matter: then read again as a parsed value holds
  // the members (last occurrence per key, keys in byte order), so that the
  // error reported is the one of the first bad member in key order.
  bool again = false;
  KeyCursor<R> cursor;
  for (auto member : object) {
    int i = cursor.next(member.key);
    if (i < 0) continue;
    if ((seen >> i & 1) || !fields[i].read(out, member.value, ctx)) {
      again = true;
      break;
    }
    seen |= std::uint64_t{1} << i;
  }
  if (again) {
    out = R{};
    seen = 0;
    for (const auto& member : sorted_members(object)) {
      int i = field_index<R>(member.key);
      if (i < 0) continue;
      seen |= std::uint64_t{1} << i;
      if (!fields[i].read(out, member.value, ctx)) return false;
    }
  }
  return missing_fields_ok<R>(seen, ctx);
}

template <class R>
bool read_array(simdjson::dom::array array, R& out, ReadContext& ctx) {
  const auto& fields = RecordSpec<R>::fields;
  std::size_t i = 0;
  for (auto item : array) {
    if (i >= fields.size()) break;
    if (!fields[i].read(out, item, ctx)) return false;
    ++i;
  }
  std::size_t length = element_count(array);
  if (length > fields.size()) return ctx.invalid_length(length, "fewer elements in array");
  for (; i < fields.size(); ++i) {
    if (fields[i].missing != Missing::Absent) return ctx.invalid_length(length, struct_with_count<R>());
  }
  return true;
}

}  // namespace detail

template <auto Member, class Kind>
constexpr Field<typename detail::member_of<decltype(Member)>::record> field(std::string_view key,
                                                                            Missing missing = Missing::Absent) {
  return {key, &detail::read_member<Member, Kind>, missing};
}

// Reads one record; false with ctx.error set on failure.
template <class R>
bool read_record(simdjson::dom::element e, R& out, ReadContext& ctx) {
  switch (e.type()) {
    case simdjson::dom::element_type::OBJECT: return detail::read_object(as_object(e), out, ctx);
    case simdjson::dom::element_type::ARRAY: return detail::read_array(as_array(e), out, ctx);
    default: return ctx.invalid_type(e, detail::struct_name<R>());
  }
}

namespace kind {

// A record in object or array form ("struct X" for any other kind).
template <class R>
struct Record {
  using type = R;
  static bool read(simdjson::dom::element e, type& out, ReadContext& ctx) { return read_record(e, out, ctx); }
};

// As Record, with null giving absent.
template <class R>
struct OptRecord {
  using type = std::optional<R>;
  static bool read(simdjson::dom::element e, type& out, ReadContext& ctx) {
    if (e.is_null()) {
      out.reset();
      return true;
    }
    out.emplace();
    return read_record(e, *out, ctx);
  }
};

}  // namespace kind

// Reads a value of any kind into a Result; a failure is Error::Json with
// the reading error's text.
template <class Kind>
Result<typename Kind::type> read_as(simdjson::dom::element e, bool text_order = false) {
  ReadContext ctx;
  ctx.text_order = text_order;
  typename Kind::type value{};
  if (!Kind::read(e, value, ctx)) return Error::Json(std::move(ctx.error));
  return value;
}

template <class R>
Result<R> read(simdjson::dom::element e) {
  return read_as<kind::Record<R>>(e);
}

// Parses JSON text; a malformed text is Error::Json with the parser's message.
Result<simdjson::dom::element> parse_json(simdjson::dom::parser& parser, std::string_view text);

}  // namespace qorvane::json
