// The configuration file read, saved and read again: what was read comes
// back unchanged, less the login (which is never saved).
#include <cstdint>
#include <string_view>

#include "trading/settings/config.hpp"
#include "trading/settings/config_writer.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qorvane;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto config = Config::from_toml(text);
  if (!config) return 0;
  config->broker.username.reset();
  config->broker.password.reset();
  auto saved = config_toml_text(*config);
  if (!saved) return 0;  // refused on purpose: values no TOML reader would take back
  auto again = Config::from_toml(*saved);
  QORVANE_FUZZ_CHECK(again);
  QORVANE_FUZZ_CHECK(*again == *config);
  auto saved_again = config_toml_text(*again);
  QORVANE_FUZZ_CHECK(saved_again && *saved_again == *saved);
  return 0;
}
