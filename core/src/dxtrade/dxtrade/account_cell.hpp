// The session's current account id, shared by the broker (terminal thread)
// and the stream reader's session refresh. Every order carries it.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace qorvane::dxtrade {

class AccountCell {
 public:
  explicit AccountCell(std::optional<std::string> id = std::nullopt) : id_(std::move(id)) {}

  std::optional<std::string> get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return id_;
  }
  void set(std::optional<std::string> id) {
    std::lock_guard<std::mutex> lock(mutex_);
    id_ = std::move(id);
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> id_;
};
using SharedAccountCell = std::shared_ptr<AccountCell>;

}  // namespace qorvane::dxtrade
