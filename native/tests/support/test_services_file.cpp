/*
 * Turns a `TestServicesFile` into JSON text and reads it back from a path. The key names are the
 * contract between the two functions, so a renamed key must change in both. The reader gives a
 * complete value or none, and leaves `cloud_control` empty because it does not read that key.
 */
#include "support/test_services_file.hpp"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace qb::testing {

std::string writeTestServicesFile(const TestServicesFile& file) {
  return nlohmann::json{{"cloudOrigin", file.cloud_origin},
                        {"modelOrigin", file.model_origin},
                        {"caBundle", file.ca_bundle_pem},
                        {"resolve", file.resolve},
                     {"cloudControl", file.cloud_control}}
      .dump();
}

std::optional<TestServicesFile> readTestServicesFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions off, malformed or empty text gives a discarded value, which is not an object
  // and fails the next check.
  const auto json = nlohmann::json::parse(text.str(), nullptr, false);
  if (!json.is_object()) return std::nullopt;
  try {
    TestServicesFile file;
    file.cloud_origin = json.at("cloudOrigin").get<std::string>();
    file.model_origin = json.at("modelOrigin").get<std::string>();
    file.ca_bundle_pem = json.at("caBundle").get<std::string>();
    file.resolve = json.at("resolve").get<std::vector<std::string>>();
    // Fakes speak https like the real services; nothing else is accepted.
    if (!file.cloud_origin.starts_with("https://") || !file.model_origin.starts_with("https://")) return std::nullopt;
    // Reached only when the four keys read above exist with the right types; `at` and `get` throw
    // otherwise.
    return file;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace qb::testing
