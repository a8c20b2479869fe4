#include <array>

#include "assets/assets.hpp"
#include "assets/url_path.hpp"
#include "runtime/utf8.hpp"

namespace qb::assets {

namespace {

constexpr std::string_view kAppPage = "/index.html";

// The asset paths an address may be answered with, the first present wins;
// the last, the interface's page, only for a navigation.
std::array<std::string, 4> candidatesFor(const std::string& name) {
  return {"/" + name, "/" + name + ".html", "/" + name + "/index.html", std::string(kAppPage)};
}

}  // namespace

RequestKind requestKindOf(std::optional<std::string_view> accept, std::optional<std::string_view> upgrade_insecure) {
  const bool document = accept && accept->starts_with("text/html") && upgrade_insecure == "1";
  return document ? RequestKind::Navigation : RequestKind::Other;
}

bool servesPage(const AssetTable& table, std::string_view url) {
  for (const auto& candidate : candidatesFor(requestedName(url))) {
    if (find(table, candidate)) return candidate.ends_with(".html");
  }
  return false;
}

HttpAnswer answerRequest(const AssetTable& table, const DocumentPolicy& policy_for_document,
                         std::string_view url, std::string_view requesting_origin, RequestKind kind) {
  const std::string name = requestedName(url);
  const auto candidates = candidatesFor(name);

  HttpAnswer answer{200, {}, {}};
  answer.headers.emplace_back("Access-Control-Allow-Origin", std::string(requesting_origin));

  const std::string* found = nullptr;
  // A script, style, image or fetch of an address no asset matches is not
  // given the page: it would run or show as whatever the address names.
  const std::size_t tried = kind == RequestKind::Navigation ? candidates.size() : candidates.size() - 1;
  for (std::size_t i = 0; i < tried; ++i) {
    if (auto bytes = lookup(table, candidates[i])) {
      answer.body = std::move(*bytes);
      found = &candidates[i];
      break;
    }
  }
  if (found == nullptr) {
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
  // The page given for another address is labelled as the page.
  const std::string_view label = *found == kAppPage ? kAppPage.substr(1) : std::string_view(name);
  answer.headers.emplace_back("Content-Type", std::string(mediaTypeFor(label, answer.body)));
  if (document && policy_for_document) {
    answer.headers.emplace_back("Content-Security-Policy", policy_for_document(*found));
  }
  answer.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return answer;
}

}  // namespace qb::assets
