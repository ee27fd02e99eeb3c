// Points OpenSSL (and the HTTP agent) at the fake servers' throw-away
// certificate authority for one test, through SSL_CERT_FILE.
#pragma once

#include "core/scratch_dir.hpp"
#include "testservers/dxtrade/test_certificates.hpp"

namespace qorvane::testing {

class TrustTestCa {
 public:
  TrustTestCa() {
    write_file(dir_ / "ca.pem", testservers::dxtrade::shared_test_certificates().ca_pem);
    env_.set("SSL_CERT_FILE", (dir_ / "ca.pem").string());
  }

 private:
  ScratchDir dir_;
  ScopedEnv env_;
};

}  // namespace qorvane::testing
