#include "main/diagnostics_off_screen.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "base/debug.hpp"
#include "trading/journal/order_journal.hpp"

namespace qorvane {
namespace {

// Whether standard error reaches the same terminal as the screen (standard
// output), where its lines would be drawn over what the screen shows.
bool stderr_shares_the_screen() {
  if (!::isatty(STDERR_FILENO) || !::isatty(STDOUT_FILENO)) return false;
  struct stat err {}, out {};
  if (::fstat(STDERR_FILENO, &err) != 0 || ::fstat(STDOUT_FILENO, &out) != 0) return true;
  return err.st_rdev == out.st_rdev;
}

}  // namespace

std::filesystem::path diagnostics_path() { return journal_path().parent_path() / "diagnostics.log"; }

void keep_diagnostics_off_screen() {
  if (stderr_shares_the_screen()) divert_diagnostics(diagnostics_path());
}

}  // namespace qorvane
