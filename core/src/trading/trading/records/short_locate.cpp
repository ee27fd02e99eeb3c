/*
 * Maps each short-locate status to the text that diagnostic lines print.
 */
#include "trading/records/short_locate.hpp"

namespace qorvane {

std::string_view short_locate_status_name(ShortLocateStatus status) {
  switch (status) {
    case ShortLocateStatus::Pending: return "Pending";
    case ShortLocateStatus::Quoted: return "Quoted";
    case ShortLocateStatus::Accepted: return "Accepted";
    case ShortLocateStatus::Declined: return "Declined";
    case ShortLocateStatus::Expired: return "Expired";
    case ShortLocateStatus::Failed: return "Failed";
  }
  // Reached only for a value that matches no case, such as one cast from an out-of-range byte;
  // such a value prints as Pending.
  return "Pending";
}

}  // namespace qorvane
