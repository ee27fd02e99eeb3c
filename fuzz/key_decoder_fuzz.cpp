// The key decoder fed the same bytes whole, one byte at a time and cut at
// places the input chooses: the keys must be the same every time.
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "toolkit/terminal/key_decoder.hpp"

namespace {

std::vector<tk::KeyEvent> decode(std::string_view bytes, const std::vector<std::size_t>& cuts) {
  tk::KeyDecoder decoder;
  std::vector<tk::KeyEvent> out;
  std::size_t from = 0;
  auto feed_to = [&](std::size_t to) {
    decoder.feed(bytes.substr(from, to - from));
    from = to;
    while (auto key = decoder.next()) out.push_back(*key);
  };
  for (std::size_t cut : cuts) feed_to(cut);
  feed_to(bytes.size());
  if (decoder.has_pending()) {
    if (auto key = decoder.flush()) out.push_back(*key);
  }
  QORVANE_FUZZ_CHECK(!decoder.has_pending());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte chooses how far apart the random cuts fall.
  const std::size_t step = 1 + data[0] % 7;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto whole = decode(bytes, {});
  std::vector<std::size_t> every, some;
  for (std::size_t i = 1; i < bytes.size(); ++i) every.push_back(i);
  for (std::size_t i = step; i < bytes.size(); i += 1 + (static_cast<unsigned char>(bytes[i]) % step)) {
    some.push_back(i);
  }
  QORVANE_FUZZ_CHECK(decode(bytes, every) == whole);
  QORVANE_FUZZ_CHECK(decode(bytes, some) == whole);
  return 0;
}
