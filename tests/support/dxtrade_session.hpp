// A dxTrade connect against the fake server, for tests: the login in an
// in-memory credential store, the diagnostic log in a scratch directory,
// shrunk waits, and the stderr lines of the connect captured.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "trading/settings/config.hpp"
#include "core/scratch_dir.hpp"
#include "trading/credentials/credentials.hpp"
#include "dxtrade/dxtrade_connect.hpp"
#include "trading/credentials/memory_credential_store.hpp"
#include "support/fake_dxtrade.hpp"
#include "support/fast_timing.hpp"
#include "testservers/dxtrade/fake_dxtrade_server.hpp"

namespace qorvane::testing {

class DxTradeSessionTest : public ::testing::Test {
 protected:
  explicit DxTradeSessionTest(testservers::dxtrade::FakeDxTradeOptions options = {}) : server_(std::move(options)) {}

  void SetUp() override {
    env_.set("APPDATA", (dir_ / "appdata").string());
    previous_ = set_credential_store(store_);
    store_->put("qorvane", "username", "trader");
    store_->put("qorvane", "password", "s3cret");
    config_.broker.base_url = server_.base_url();
  }
  void TearDown() override { set_credential_store(previous_); }

  // From the next account switch on, the server's pictures show `later`.
  void on_switch_show(testservers::dxtrade::FakeAccountData later) {
    server_.on("POST", "/api/accounts/switch",
               [this, later](const testservers::dxtrade::RecordedRequest&)
                   -> std::optional<testservers::dxtrade::FakeReply> {
                 server_.set_account_data(later);
                 return std::nullopt;
               });
  }

  // The connect with the shrunk waits; its standard error in `err_`.
  ConnectResult connect() {
    ::testing::internal::CaptureStderr();
    ConnectResult result = dxtrade::dxtrade_connect(config_, timing_);
    err_ = ::testing::internal::GetCapturedStderr();
    return result;
  }

  ScratchDir dir_;
  ScopedEnv env_;
  std::shared_ptr<MemoryCredentialStore> store_ = std::make_shared<MemoryCredentialStore>();
  std::shared_ptr<CredentialStore> previous_;
  testservers::dxtrade::FakeDxTradeServer server_;
  Config config_;
  DxTradeTiming timing_ = fast_dxtrade_timing();
  std::string err_;
};

}  // namespace qorvane::testing
