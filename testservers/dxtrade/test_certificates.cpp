/*
 * Creates, with OpenSSL, a fresh EC key and self-signed authority certificate, then two server
 * certificates signed by that authority, and returns all of them as PEM text. new_key and new_cert
 * build what every certificate shares: a random serial, a validity window from an hour ago to a
 * day ahead, the public key and a common name. add_extension and the signing step then make each
 * one either an authority or a server certificate. Failures caught by check throw
 * std::runtime_error. shared_test_certificates generates once per process and gives every caller
 * the same result.
 */
#include "testservers/dxtrade/test_certificates.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>
#include <utility>

namespace qorvane::testservers::dxtrade {
namespace {

// Adapts an OpenSSL free function to unique_ptr, so keys, certificates and BIOs are released on
// every path, including when check throws partway through.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificates: ") + what);
}

KeyPtr new_key() {
  KeyPtr key(EVP_EC_gen("P-256"));
  check(key != nullptr, "EC key generation");
  return key;
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The issuer is passed so that extensions such as keyid:always can read the issuer's subject key
  // identifier; for the authority, issuer and subject are the same certificate.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

CertPtr new_cert(EVP_PKEY* key, const char* common_name) {
  CertPtr cert(X509_new());
  check(cert != nullptr, "X509_new");
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  check(RAND_bytes(serial, sizeof serial) == 1, "serial number");
  // Clearing the top bit keeps the 16 random bytes a positive number once they are encoded as an
  // ASN.1 integer.
  serial[0] &= 0x7F;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // notBefore lies an hour in the past, so a verifier whose clock runs a little behind still
  // accepts the certificate.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  return cert;
}

std::string pem_of(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  check(PEM_write_bio_X509(bio.get(), cert) == 1, "certificate PEM");
  char* data = nullptr;
  // The returned pointer refers to the BIO's own buffer, so the bytes are copied into the string
  // before the BIO is freed.
  long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(n));
}

std::string pem_of(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "key PEM");
  char* data = nullptr;
  long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(n));
}

// A server certificate for `names` (subjectAltName entries) signed by the authority.
std::pair<std::string, std::string> server_certificate(X509* ca, EVP_PKEY* ca_key, const char* common_name,
                                                       const char* names) {
  KeyPtr key = new_key();
  CertPtr cert = new_cert(key.get(), common_name);
  // The issuer name is the authority's subject, so a verifier can link this certificate to the
  // authority's certificate.
  X509_set_issuer_name(cert.get(), X509_get_subject_name(ca));
  add_extension(cert.get(), ca, NID_basic_constraints, "critical,CA:FALSE");
  add_extension(cert.get(), ca, NID_key_usage, "critical,digitalSignature");
  add_extension(cert.get(), ca, NID_ext_key_usage, "serverAuth");
  add_extension(cert.get(), ca, NID_subject_alt_name, names);
  // keyid:always copies the authority's subject key identifier, so the authority must already
  // carry that extension when its server certificates are made.
  add_extension(cert.get(), ca, NID_authority_key_identifier, "keyid:always");
  check(X509_sign(cert.get(), ca_key, EVP_sha256()) > 0, "server signature");
  return {pem_of(cert.get()), pem_of(key.get())};
}

}  // namespace

TestCertificates generate_test_certificates() {
  KeyPtr ca_key = new_key();
  CertPtr ca = new_cert(ca_key.get(), "qorvane throw-away test CA");
  // Self-signed: the issuer is its own subject, and it is signed with its own key below.
  X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
  add_extension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // Added before the server certificates are made, because their authority key identifier is taken
  // from it.
  add_extension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  check(X509_sign(ca.get(), ca_key.get(), EVP_sha256()) > 0, "CA signature");

  auto [cert, key] = server_certificate(ca.get(), ca_key.get(), "localhost", "DNS:localhost,IP:127.0.0.1");
  // A second server certificate from the same authority for a different host name, so a client
  // that checks host names can be tested against a certificate that is validly signed but names
  // another host.
  auto [other_cert, other_key] = server_certificate(ca.get(), ca_key.get(), "dx.other.example", "DNS:dx.other.example");
  return {pem_of(ca.get()), std::move(cert), std::move(key), std::move(other_cert), std::move(other_key)};
}

const TestCertificates& shared_test_certificates() {
  // A function-local static is initialised once, even if several threads call at the same time; if
  // generation throws, the next call tries again.
  static const TestCertificates certificates = generate_test_certificates();
  return certificates;
}

}  // namespace qorvane::testservers::dxtrade
