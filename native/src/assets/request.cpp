#include <array>

#include "assets/assets.hpp"
#include "assets/url_path.hpp"
#include "runtime/utf8.hpp"

namespace qb::assets {

namespace {

// The asset paths an address may be answered with, the first present wins.
std::array<std::string, 4> candidatesFor(const std::string& name) {
  return {"/" + name, "/" + name + ".html", "/" + name + "/index.html", "/index.html"};
}

}  // namespace

bool servesPage(const AssetTable& table, std::string_view url) {
  for (const auto& candidate : candidatesFor(requestedName(url))) {
    if (find(table, candidate)) return candidate.ends_with(".html");
  }
  return false;
}

HttpAnswer answerRequest(const AssetTable& table, const DocumentPolicy& policy_for_document,
                         std::string_view url, std::string_view requesting_origin) {
  const std::string name = requestedName(url);
  const auto candidates = candidatesFor(name);

  HttpAnswer answer{200, {}, {}};
  answer.headers.emplace_back("Access-Control-Allow-Origin", std::string(requesting_origin));

  const std::string* found = nullptr;
  for (const auto& candidate : candidates) {
    if (auto bytes = lookup(table, candidate)) {
      answer.body = std::move(*bytes);
      found = &candidate;
      break;
    }
  }
  if (found == nullptr) {
    // Only a table without a readable page gets here; say so rather than
    // answer with nothing.
    answer.status = 404;
    answer.headers.emplace_back("Content-Type", "text/plain");
    answer.headers.emplace_back("X-Content-Type-Options", "nosniff");
    return answer;
  }

  const bool document = found->ends_with(".html");
  if (document) {
    const std::string text =
        runtime::utf8Lossy(std::string_view(reinterpret_cast<const char*>(answer.body.data()), answer.body.size()));
    answer.body.assign(text.begin(), text.end());
  }
  answer.headers.emplace_back("Content-Type", std::string(mediaTypeFor(name, answer.body)));
  if (document && policy_for_document) {
    answer.headers.emplace_back("Content-Security-Policy", policy_for_document(*found));
  }
  answer.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return answer;
}

}  // namespace qb::assets
