#pragma once
// The file that points the end-to-end build of the program at the fake
// services: their origins, the CA that signed them and the names they
// answer to on loopback. `fake_services` writes it; `quillabrandt-e2e`
// reads it from --test-services=<file>. The release program has neither.
#include <optional>
#include <string>
#include <vector>

namespace qb::testing {

struct TestServicesFile {
  std::string cloud_origin;
  std::string model_origin;
  std::string ca_bundle_pem;
  std::vector<std::string> resolve;
  std::string cloud_control;  // the fake cloud's control endpoint; the program ignores it
};

std::string writeTestServicesFile(const TestServicesFile& file);
// The file's contents, or none when it cannot be read or is not one.
std::optional<TestServicesFile> readTestServicesFile(const std::string& path);

}  // namespace qb::testing
