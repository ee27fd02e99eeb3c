// A throw-away certificate authority and a server certificate it signed,
// made fresh for a test run (nothing secret is kept in the repository).
// The server certificate names "localhost" and 127.0.0.1.
#pragma once

#include <string>

namespace qorvane::testservers::dxtrade {

struct TestCertificates {
  std::string ca_pem;           // the authority's certificate: point SSL_CERT_FILE at it
  std::string server_cert_pem;  // the server's certificate
  std::string server_key_pem;   // the server's private key
  // A certificate of the same authority for another host, "dx.other.example".
  std::string other_cert_pem;
  std::string other_key_pem;
};

// Generates a new authority and server certificate (EC P-256, one day).
// Throws std::runtime_error when OpenSSL fails.
TestCertificates generate_test_certificates();

// The same certificates for the whole process, made on first use.
const TestCertificates& shared_test_certificates();

}  // namespace qorvane::testservers::dxtrade
