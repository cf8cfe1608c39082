/*
 * Builds a one-day self-signed P-256 certificate and its unencrypted key by running the openssl
 * command line through std::system, with name and subjectAltName placed inside single-quoted shell
 * arguments. It returns both paths only when the command exits with zero and both files exist.
 */
#include "support/tls_certificate.h"

#include <cstdlib>

namespace test_support {

std::optional<TlsCertificate> MakeSelfSignedCertificate(const std::filesystem::path& folder,
                                                        const std::string& name,
                                                        const std::string& subjectAltName) {
  // Both paths are fixed before the command runs, so the same values go into the command line and
  // into the result.
  TlsCertificate made{folder / (name + ".crt"), folder / (name + ".key")};
  // An EC key is made in milliseconds, so every test binary can afford its own.
  const std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1"
      " -subj '/CN=" +
      name + "' -addext 'subjectAltName=" + subjectAltName + "'" + " -keyout '" +
      made.key.string() + "' -out '" + made.certificate.string() + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return std::nullopt;
  // A zero exit is not taken on its own: both files must be on disk before the paths are handed
  // back.
  if (!std::filesystem::exists(made.certificate) || !std::filesystem::exists(made.key)) {
    return std::nullopt;
  }
  return made;
}

}  // namespace test_support
