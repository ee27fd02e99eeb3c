// How the TWS client fails: what happened, as a kind its callers decide
// on, beside the text the trader reads. The texts may be reworded any day;
// the kinds are what a retry or a hint is chosen by.
#pragma once

#include <string>
#include <utility>

#include "base/error.hpp"

namespace qorvane::tws {

enum class Failure {
  TimedOut,     // a deadline passed before the answer
  Closed,       // TWS closed the connection
  Reset,        // the connection was reset, or broke while sending
  Refused,      // nothing accepts connections at the address
  Unresolved,   // the host name does not resolve
  BadAddress,   // the address is not host:port
  Unsupported,  // the server version is outside ours, or a request cannot be written for it
  Malformed,    // TWS sent what does not read
  TooLarge,     // TWS sent a frame beyond the bound
  Cancelled,    // ended from our side: a cancelled subscription, a client let go
  Other,        // the system's own failure
};

class TwsError {
 public:
  TwsError(Failure kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Failure kind() const { return kind_; }
  const std::string& message() const { return text_; }

 private:
  Failure kind_;
  std::string text_;
};

// A value or a TwsError, read like the library's Result.
template <class T>
using TwsResult = BasicResult<T, TwsError>;

}  // namespace qorvane::tws
