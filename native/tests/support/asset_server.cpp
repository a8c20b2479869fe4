// Test support: serves the embedded interface over loopback HTTP exactly as
// the app scheme answers it (same handler, same policy header), so browser
// tests run the built interface under the real policy. Prints
// "listening on <port>" once ready.
#include <httplib.h>

#include <iostream>
#include <string>

#include "assets/assets.hpp"
#include "config/compiled_context.hpp"

int main() {
  const qb::config::CompiledContext context = qb::config::CompiledContext::build(qb::assets::embeddedAssets());
  httplib::Server server;
  server.Get(".*", [&context](const httplib::Request& request, httplib::Response& response) {
    // The handler strips the app origin; present the request under it.
    std::string target = request.target;
    const std::string origin = "http://127.0.0.1:" + std::to_string(request.local_port);
    // An absent header reads as empty, which tells the same.
    const std::string accept = request.get_header_value("Accept");
    const std::string upgrade = request.get_header_value("Upgrade-Insecure-Requests");
    const auto kind = qb::assets::requestKindOf(accept, upgrade);
    const qb::assets::HttpAnswer answer =
        qb::config::answerPageRequest(context, std::string(qb::assets::kAppOrigin) + target, origin, kind);
    response.status = answer.status;
    std::string type = "application/octet-stream";
    for (const auto& [name, value] : answer.headers) {
      if (name == "Content-Type") type = value;
      else response.set_header(name, value);
    }
    response.set_content(std::string(answer.body.begin(), answer.body.end()), type);
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::cerr << "asset_server: cannot listen on loopback\n";
    return 1;
  }
  std::cout << "listening on " << port << std::endl;
  server.listen_after_bind();
  return 0;
}
