// Self-signed certificates made for a test with the openssl command-line tool. Files live
// in a folder the caller owns; any thread may call.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace test_support {

struct TlsCertificate {
  std::filesystem::path certificate;  // PEM; also what a client must trust
  std::filesystem::path key;          // PEM, unencrypted
};

// A one-day certificate named name.crt / name.key in folder, valid for subjectAltName
// ("IP:127.0.0.1", "DNS:localhost", ...). None when openssl is missing or fails.
std::optional<TlsCertificate> MakeSelfSignedCertificate(const std::filesystem::path& folder,
                                                        const std::string& name,
                                                        const std::string& subjectAltName);

}  // namespace test_support
