// The fake cloud and model services on loopback for the real program's
// end-to-end suites. Writes the file quillabrandt-e2e reads
// (--test-services=<file>), then serves until its standard input closes.
// Usage: fake_services <file> [--accept-key=<key>]
#include <unistd.h>

#include <httplib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "support/fake_https.hpp"
#include "support/test_services_file.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fake_services <file> [--accept-key=<key>]\n");
    return 2;
  }
  const std::string path = argv[1];
  qb::testing::FakeModelService model;
  for (int i = 2; i < argc; ++i) {
    constexpr std::string_view kAccept = "--accept-key=";
    if (std::string_view(argv[i]).starts_with(kAccept)) model.acceptKey(std::string(argv[i] + kAccept.size()));
  }
  // The cloud service is not scripted yet: every route answers 404.
  qb::testing::FakeHttpsServer cloud;
  cloud.server().set_error_handler([](const httplib::Request&, httplib::Response& response) {
    response.set_content(R"({"error":{"code":"not_found","message":"no such route in the fake"}})", "application/json");
  });
  cloud.start();

  qb::testing::TestServicesFile file;
  file.cloud_origin = "https://cloud.test:" + std::to_string(cloud.port());
  file.model_origin = "https://ai.test:" + std::to_string(model.port());
  file.ca_bundle_pem = qb::testing::TestPki::get().caPem();
  file.resolve = {qb::testing::resolveEntry("cloud.test", cloud.port()),
                  qb::testing::resolveEntry("ai.test", model.port())};
  {
    // Whole or not at all: the reader waits for the file to appear.
    const std::string temporary = path + ".partial";
    std::ofstream out(temporary, std::ios::trunc);
    out << qb::testing::writeTestServicesFile(file);
    out.close();
    if (!out) return 3;
    std::filesystem::rename(temporary, path);
  }
  std::fprintf(stderr, "fake services: cloud %d, model %d\n", cloud.port(), model.port());
  char buffer[256];
  while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
  return 0;
}
