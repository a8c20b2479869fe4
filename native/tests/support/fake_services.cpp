// The fake cloud and model services on loopback for the real program's
// end-to-end suites. Writes the file quillabrandt-e2e reads
// (--test-services=<file>), then serves until its standard input closes.
// Usage: fake_services <file> [--accept-key=<key>]
#include <unistd.h>

#include <httplib.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <fstream>
#include <string>
#include <string_view>

#include <thread>

#include <nlohmann/json.hpp>

#include "support/fake_cloud.hpp"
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
  // The stateful cloud with one user, and a control endpoint on loopback
  // (plain HTTP, for the suites only): hold the next answer of a route,
  // release it, switch pending sign-ins on and confirm them, and script the
  // model service's answers.
  qb::testing::FakeCloudService cloud;
  cloud.addUser("ada@example.test", "correct horse");
  httplib::Server control;
  control.Post("/hold", [&cloud](const httplib::Request& request, httplib::Response& response) {
    cloud.holdNext(request.get_param_value("method"), request.get_param_value("path"));
    response.set_content("{}", "application/json");
  });
  control.Post("/release", [&cloud](const httplib::Request&, httplib::Response& response) {
    cloud.releaseHeld();
    response.set_content("{}", "application/json");
  });
  // Answers once the held request is waiting (or after ten seconds), so a
  // suite acts on a request that is surely in flight.
  control.Post("/wait-held", [&cloud](const httplib::Request&, httplib::Response& response) {
    const bool held = cloud.waitHeld(std::chrono::seconds(10));
    response.set_content(held ? R"({"held":true})" : R"({"held":false})", "application/json");
  });
  control.Post("/pending", [&cloud](const httplib::Request& request, httplib::Response& response) {
    cloud.setPendingSignIn(request.get_param_value("on") == "1");
    response.set_content("{}", "application/json");
  });
  control.Post("/confirm", [&cloud](const httplib::Request&, httplib::Response& response) {
    cloud.confirmPending();
    response.set_content("{}", "application/json");
  });
  // The model service's next answers: route "models", "chat" or "key", the body as sent.
  control.Post("/model", [&model](const httplib::Request& request, httplib::Response& response) {
    const std::string status = request.get_param_value("status");
    model.script(request.get_param_value("route"), {status.empty() ? 200 : std::stoi(status), request.body});
    response.set_content("{}", "application/json");
  });
  // Hostile peers for the attack suite. The next request for a cloud
  // method and path gets a hostile answer (?method=&path=&mode=, the modes
  // of FakeCloudService::hostilityNamed); the handshakes of a service
  // (?service=cloud|model&mode=wrong-name|tls11|off) change from the next
  // link on; the model service quotes the key back (?on=1|0).
  control.Post("/hostile", [&cloud](const httplib::Request& request, httplib::Response& response) {
    const auto hostility = qb::testing::FakeCloudService::hostilityNamed(request.get_param_value("mode"));
    if (!hostility) {
      response.status = 400;
      return;
    }
    cloud.hostileNext(request.get_param_value("method"), request.get_param_value("path"), *hostility);
    response.set_content("{}", "application/json");
  });
  control.Post("/hostile-tls", [&cloud, &model](const httplib::Request& request, httplib::Response& response) {
    const std::string service = request.get_param_value("service");
    const std::string mode = request.get_param_value("mode");
    qb::testing::FakeHttpsServer* server = service == "cloud"   ? &cloud.https()
                                           : service == "model" ? &model.https()
                                                                : nullptr;
    const auto hostility = mode == "wrong-name" ? std::optional(qb::testing::TlsHostility::WrongName)
                           : mode == "tls11"    ? std::optional(qb::testing::TlsHostility::OnlyTls11)
                           : mode == "off"      ? std::optional(qb::testing::TlsHostility::None)
                                                : std::nullopt;
    if (server == nullptr || !hostility) {
      response.status = 400;
      return;
    }
    server->setTlsHostility(*hostility);
    response.set_content("{}", "application/json");
  });
  control.Post("/echo-key", [&model](const httplib::Request& request, httplib::Response& response) {
    model.echoKey(request.get_param_value("on") == "1");
    response.set_content("{}", "application/json");
  });
  control.Get("/violations", [&cloud](const httplib::Request&, httplib::Response& response) {
    response.set_content(nlohmann::json(cloud.violations()).dump(), "application/json");
  });
  control.Get("/expected-versions", [&cloud](const httplib::Request&, httplib::Response& response) {
    response.set_content(nlohmann::json(cloud.expectedVersions()).dump(), "application/json");
  });
  // Share links: cut the answer of the next creation; the creations received and the links kept.
  control.Post("/cut-share", [&cloud](const httplib::Request&, httplib::Response& response) {
    cloud.cutNextShareAnswer();
    response.set_content("{}", "application/json");
  });
  control.Get("/share-records", [&cloud](const httplib::Request&, httplib::Response& response) {
    response.set_content(nlohmann::json({{"posts", cloud.sharePosts()}, {"links", cloud.shareLinkCount()}}).dump(),
                         "application/json");
  });
  // Another device's save: renames the active project of the stored copy of
  // the user `email` to `name` and answers the new version (409 without a copy).
  control.Post("/revise-copy", [&cloud](const httplib::Request& request, httplib::Response& response) {
    const auto version = cloud.reviseStoredCopy(request.get_param_value("email"), request.get_param_value("name"));
    if (!version) response.status = 409;
    response.set_content(version ? nlohmann::json{{"version", *version}}.dump() : "{}", "application/json");
  });
  // Random secrets, for the leak search: on with on=1; /handed-out lists the
  // cookie values and two-factor secrets given out since.
  control.Post("/random-secrets", [&cloud](const httplib::Request& request, httplib::Response& response) {
    cloud.setRandomSecrets(request.get_param_value("on") == "1");
    response.set_content("{}", "application/json");
  });
  control.Get("/handed-out", [&cloud](const httplib::Request&, httplib::Response& response) {
    response.set_content(nlohmann::json(cloud.handedOut()).dump(), "application/json");
  });
  const int control_port = control.bind_to_any_port("127.0.0.1");
  if (control_port <= 0) return 4;
  std::thread control_thread([&control] { control.listen_after_bind(); });

  qb::testing::TestServicesFile file;
  file.cloud_origin = "https://cloud.test:" + std::to_string(cloud.port());
  file.model_origin = "https://ai.test:" + std::to_string(model.port());
  file.ca_bundle_pem = qb::testing::TestPki::get().caPem();
  file.cloud_control = "http://127.0.0.1:" + std::to_string(control_port);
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
  cloud.releaseHeld();
  control.stop();
  control_thread.join();
  return 0;
}
