// The assets area: the embedded interface, its media types, URL paths and
// script hashes, and how the app scheme answers a GET.
//
// The interface embedded in the program: a read-only table of Brotli streams
// keyed by path, and the answers the app scheme gives from it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qb::assets {

struct AssetEntry {
  std::string_view path;                     // "/index.html"; exact, case-sensitive
  std::span<const std::uint8_t> compressed;  // one Brotli stream
};

struct AssetTable {
  std::span<const AssetEntry> entries;                    // sorted by path (byte order)
  std::span<const std::string_view> script_hash_sources;  // one per .js/.mjs, "'sha256-...'"
};

// Defined by the generated assets_index.cpp (linked through qb_embedded_assets).
const AssetTable& embeddedAssets();

// The entry with exactly this path, if the table has one.
std::optional<AssetEntry> find(const AssetTable& table, std::string_view path);

// The whole stream decoded, or nullopt when it is not one complete Brotli
// stream (truncated, corrupt, or followed by stray bytes).
std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> compressed);

// Uncompressed bytes, or nullopt for a missing path or bytes that do not decompress
// (4,096-byte chunks, nothing cached).
std::optional<std::vector<std::uint8_t>> lookup(const AssetTable& table, std::string_view path);

// "'sha256-<Base64 of the SHA-256 digest>'": the policy source that admits a
// script with exactly these bytes.
std::string scriptHashSource(std::span<const std::uint8_t> bytes);

struct HttpAnswer {
  int status;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
};

// The application's own origin on this platform.
inline constexpr std::string_view kAppOrigin = "quillabrandt://localhost";

// Media type of an answer: the requested name's extension when it is one we
// know, otherwise the bytes' signature, otherwise "application/octet-stream".
std::string_view mediaTypeFor(std::string_view requested_name, std::span<const std::uint8_t> bytes);
// The type for a known extension (text after the last "." of the last path
// segment), or nullopt when the extension is unknown or absent.
std::optional<std::string_view> mediaTypeForExtension(std::string_view requested_name);
// The type of the first matching signature, or nullopt.
std::optional<std::string_view> sniffMediaType(std::span<const std::uint8_t> bytes);

// The Content-Security-Policy value for a document found at this asset path.
using DocumentPolicy = std::function<std::string(std::string_view document_path)>;

// How a request was made: a frame loading a document, or anything else (a
// script, style, image, font, worker or fetch).
enum class RequestKind { Navigation, Other };

// The view asks for a document with HTML first in its Accept header and
// with Upgrade-Insecure-Requests: 1, and for nothing else so. A script
// could send the same headers with a fetch; it would only get the
// interface's page, which it can fetch anyway.
RequestKind requestKindOf(std::optional<std::string_view> accept, std::optional<std::string_view> upgrade_insecure);

// Answers a GET of the page's own origin. A navigation to an address no
// asset matches gets the interface's page ("/index.html"), which routes
// inside itself; any other request for such an address is not found (404).
// The method and body of the request do not matter.
HttpAnswer answerRequest(const AssetTable& table, const DocumentPolicy& policy_for_document,
                         std::string_view url, std::string_view requesting_origin, RequestKind kind);

// Whether answerRequest gives a navigation to this address one of the
// table's HTML pages.
bool servesPage(const AssetTable& table, std::string_view url);

}  // namespace qb::assets
