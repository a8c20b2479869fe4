// The external code normaliser.
#include "records/unit_codes.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>
#include <stdexcept>

#include "records/json.hpp"
#include "text/text.hpp"
#include "text/hex.hpp"
#include "operation_request.hpp"

namespace qb::engine {
namespace {

using json::Object;
using json::Value;

// Plain ASCII ranges, independent of the locale and well defined for bytes above 0x7F, which may
// be negative as char.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// True for an empty text as well: hostOf relies on that for a missing port, and other callers
// check the length first.
bool allDigits(std::string_view s) { return std::all_of(s.begin(), s.end(), isDigit); }

// Only s is folded, so prefix must be given in lower case; a capital letter in it would never
// match.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (asciiLower(s[i]) != prefix[i]) return false;
  }
  return true;
}

// The same rule holds here: b must be in lower case.
bool equalsNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && startsWithNoCase(a, b); }

// Decodes in a single pass and never rereads its own output, so "%2541" becomes "%41" and not "A".
// A "%" without two hexadecimal digits after it is kept as it stands: "%41%4" gives "A%4".
std::string percentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex::digitValue(s[i + 1]) >= 0 && hex::digitValue(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex::digitValue(s[i + 1]) * 16 + hex::digitValue(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// ---- absolute URLs -----------------------------------------------------------------
//
// What the normaliser needs of the URL standard's parser: whether a text is
// an absolute URL, and its scheme, host, path and query. Texts that the
// standard refuses (no scheme, a special scheme without host, forbidden host
// characters, a bad port or IPv4 address) are no URL here either.

struct Url {
  std::string scheme;
  std::string host;  // lower case for special schemes
  std::string path;  // the path as the standard serialises it, dot segments resolved
  std::string query;  // without "?"
};

// Compares exactly, so the scheme has to be lower-cased beforehand, as parseAbsoluteUrl does.
bool isSpecial(std::string_view scheme) {
  return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" || scheme == "ws" ||
         scheme == "wss";
}

// domain adds "%" to the refused bytes: a domain has already been percent-decoded, so a "%" left
// over is no escape, whereas an opaque host keeps its escapes undecoded.
bool forbiddenHostByte(unsigned char c, bool domain) {
  if (c <= 0x20 || c == 0x7F) return true;
  switch (c) {
    case '#': case '/': case ':': case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^':
    case '|':
      return true;
    case '%':
      return domain;
    default:
      return false;
  }
}

// One IPv4 part: decimal, 0x hexadecimal or 0 octal.
std::optional<std::uint64_t> ipv4Number(std::string_view part) {
  // An empty part, as in "1..2", is no number. The prefix picks the radix: "0x1F" is 31, "010" is
  // 8, and a lone "0" stays decimal because both prefixes need two characters.
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  // Reached by a bare "0x", which counts as zero.
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (const char c : part) {
    const int d = hex::digitValue(c);
    // digitValue also accepts letters, so the radix test is what refuses "a" in a decimal part and
    // "8" in an octal one.
    if (d < 0 || d >= radix) return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
    // Tested after each digit, which keeps value near 2^40 at most; the next multiplication by up
    // to 16 therefore fits in 64 bits however long the part is.
    if (value > 0xFFFFFFFFull * 256) return std::nullopt;  // beyond any valid address
  }
  return value;
}

// Gives one part more than there are separators, so never an empty list: "a&&b" yields "a", "" and
// "b", and an empty text yields one empty part. The parts are views into s, which must outlive
// them.
std::vector<std::string_view> splitOn(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Runs one step past the last character so that the final part is pushed too.
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == separator) {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// A host ending in a number is an IPv4 address and must be a valid one.
bool validIpv4IfNumeric(std::string_view host) {
  std::vector<std::string_view> parts = splitOn(host, '.');
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  const std::string_view last = parts.back();
  // Only the last part decides: "1.2.example" is a name, while "example.1" must pass as an address
  // and fails. A bare "0x" counts as a number too, since all_of holds for nothing.
  const bool endsInNumber =
      (!last.empty() && allDigits(last)) ||
      (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
       std::all_of(last.begin() + 2, last.end(), [](char c) { return hex::digitValue(c) >= 0; }));
  if (!endsInNumber) return true;
  if (parts.size() > 4) return false;
  std::uint64_t address = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto n = ipv4Number(parts[i]);
    if (!n) return false;
    if (i + 1 < parts.size()) {
      if (*n > 255) return false;
      address = address * 256 + *n;
    } else {
      // The last part fills all the bytes the earlier ones leave. "127.1" has two parts, so the
      // limit is 256^3 = 16777216 and 1 passes; with four parts the limit is 256.
      std::uint64_t limit = 1;
      for (std::size_t k = 0; k < 5 - parts.size(); ++k) limit *= 256;
      if (*n >= limit) return false;
      address = address * limit + *n;
    }
  }
  return true;
}

// A special URL's host: percent-decoded, fullwidth forms and ideographic full
// stops folded to ASCII as domain mapping does, ASCII lower-cased.
std::optional<std::string> domainHost(std::string_view raw) {
  const std::string decoded = percentDecode(raw);
  // Must come before the loop, which trusts each lead byte for the sequence length and reads the
  // following bytes without a bounds check.
  if (!text::isValidUtf8(decoded)) return std::nullopt;
  std::string host;
  for (std::size_t i = 0; i < decoded.size();) {
    const auto lead = static_cast<unsigned char>(decoded[i]);
    if (lead < 0x80) {
      host.push_back(asciiLower(decoded[i++]));
      continue;
    }
    std::size_t n = lead >= 0xF0 ? 4 : (lead >= 0xE0 ? 3 : 2);
    char32_t cp = n == 4 ? lead & 0x07 : (n == 3 ? lead & 0x0F : lead & 0x1F);
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(decoded[i + k]) & 0x3F);
    if (cp == 0x3002 || cp == 0xFF0E || cp == 0xFF61) {
      host.push_back('.');
    } else if (cp >= 0xFF01 && cp <= 0xFF5E) {
      // Fullwidth forms lie 0xFEE0 above their ASCII counterparts: 0xFF21 becomes 0x41, "A", and
      // is then lower-cased.
      host.push_back(asciiLower(static_cast<char>(cp - 0xFEE0)));
    } else {
      // Other characters keep their UTF-8 bytes; no Punycode form is made.
      host.append(decoded, i, n);
    }
    i += n;
  }
  if (host.empty()) return std::nullopt;
  for (const char c : host) {
    // Done after decoding and folding, so a slash written as "%2F" or in fullwidth form is caught
    // here as well.
    if (forbiddenHostByte(static_cast<unsigned char>(c), true)) return std::nullopt;
  }
  if (!validIpv4IfNumeric(host)) return std::nullopt;
  return host;
}

// Neither decodes nor folds case, so the host comes back exactly as written.
std::optional<std::string> opaqueHost(std::string_view raw) {
  for (const char c : raw) {
    if (forbiddenHostByte(static_cast<unsigned char>(c), false)) return std::nullopt;
  }
  return std::string(raw);
}

// host[:port] of an authority (user information already removed).
std::optional<std::string> hostOf(std::string_view hostPort, bool special) {
  std::string_view host = hostPort;
  std::string_view port;
  // Brackets are handled first because an IPv6 address contains colons, which the other branch
  // would take for the start of the port.
  if (!hostPort.empty() && hostPort[0] == '[') {
    const std::size_t close = hostPort.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = hostPort.substr(0, close + 1);
    const std::string_view after = hostPort.substr(close + 1);
    // After the closing bracket only a port or nothing may follow.
    if (!after.empty() && after[0] != ':') return std::nullopt;
    if (!after.empty()) port = after.substr(1);
    const std::string_view inside = host.substr(1, host.size() - 2);
    const bool ipv6 = !inside.empty() && std::all_of(inside.begin(), inside.end(), [](char c) {
      return hex::digitValue(c) >= 0 || c == ':' || c == '.';
    });
    if (!ipv6) return std::nullopt;
  } else {
    const std::size_t colon = hostPort.find(':');
    if (colon != std::string_view::npos) {
      host = hostPort.substr(0, colon);
      port = hostPort.substr(colon + 1);
    }
  }
  // An empty port passes, so "host:" is accepted. In "a:b:c" the split is at the first colon, and
  // the port "b:c" fails here.
  if (!allDigits(port)) return std::nullopt;
  std::uint64_t portValue = 0;
  for (const char c : port) {
    portValue = portValue * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked inside the loop so that a long run of digits stops before it can overflow.
    if (portValue > 65535) return std::nullopt;
  }
  if (!host.empty() && host[0] == '[') return std::string(host);
  if (special) return domainHost(host);
  return opaqueHost(host);
}

// An encoded dot counts as a dot in path segments, so the "%2e" spellings resolve in the same way.
bool isSingleDot(std::string_view s) { return s == "." || equalsNoCase(s, "%2e"); }
bool isDoubleDot(std::string_view s) {
  return s == ".." || equalsNoCase(s, ".%2e") || equalsNoCase(s, "%2e.") || equalsNoCase(s, "%2e%2e");
}

// A hierarchical path ("/a/b"), with "." and ".." segments resolved.
std::string resolvePath(std::string_view raw) {
  std::vector<std::string_view> segments;
  const std::vector<std::string_view> parts = splitOn(raw.substr(raw.empty() || raw[0] != '/' ? 0 : 1), '/');
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    if (isDoubleDot(parts[i])) {
      // At the root there is nothing left to remove, and a further ".." is dropped.
      if (!segments.empty()) segments.pop_back();
      // A dot segment at the end leaves an empty segment, which keeps the closing slash: "/a/b/.."
      // becomes "/a/".
      if (last) segments.emplace_back();
    } else if (isSingleDot(parts[i])) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(parts[i]);
    }
  }
  std::string path;
  for (const std::string_view s : segments) {
    path.push_back('/');
    path.append(s);
  }
  return path;
}

// Peels the text from the outside in: scheme, fragment, query, then authority and path. An empty
// result means "not a URL" and is no error to the caller, which goes on to treat the text as an
// ordinary code.
std::optional<Url> parseAbsoluteUrl(std::string_view input) {
  // Leading and trailing C0 controls and spaces are not part of a URL; tabs
  // and line breaks inside are dropped.
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  std::string s;
  s.reserve(input.size());
  for (const char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') s.push_back(c);
  }
  // A scheme starts with a letter, so purely numeric codes leave here.
  if (s.empty() || !isAsciiAlpha(s[0])) return std::nullopt;
  std::size_t colon = 1;
  while (colon < s.size() && (isAsciiAlpha(s[colon]) || isDigit(s[colon]) || s[colon] == '+' || s[colon] == '-' ||
                              s[colon] == '.')) {
    ++colon;
  }
  if (colon >= s.size() || s[colon] != ':') return std::nullopt;

  Url url;
  for (std::size_t i = 0; i < colon; ++i) url.scheme.push_back(asciiLower(s[i]));
  const bool special = isSpecial(url.scheme);
  std::string rest = s.substr(colon + 1);
  // The fragment goes before the query is looked for, since a "?" after "#" belongs to the
  // fragment: "a?b#c?d" has the query "b".
  const std::size_t hash = rest.find('#');
  if (hash != std::string::npos) rest.resize(hash);
  const std::size_t question = rest.find('?');
  if (question != std::string::npos) {
    url.query = rest.substr(question + 1);
    rest.resize(question);
  }
  // Special schemes read a backslash as a slash. The query has been cut off by now, so its
  // backslashes stay.
  if (special) std::replace(rest.begin(), rest.end(), '\\', '/');

  // Takes the text after the slashes, fills in url.host and url.path, and returns false when the
  // whole text is to be refused.
  const auto authorityAndPath = [&](std::string_view afterSlashes, bool hostRequired) -> bool {
    const std::size_t end = std::min(afterSlashes.find('/'), afterSlashes.size());
    std::string_view authority = afterSlashes.substr(0, end);
    // The last "@" ends the user information, so "a@b@host" has the host "host".
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (authority.empty()) {
      if (hostRequired) return false;
    } else {
      const auto host = hostOf(authority, special && url.scheme != "file");
      if (!host) return false;
      url.host = *host;
    }
    url.path = resolvePath(afterSlashes.substr(end));
    if (special && url.path.empty()) url.path = "/";
    return true;
  };

  if (special && url.scheme != "file") {
    // Any number of slashes is accepted here, even none: "https:id.gs1.org/x" still has the host
    // "id.gs1.org".
    std::size_t skip = 0;
    while (skip < rest.size() && rest[skip] == '/') ++skip;
    if (!authorityAndPath(std::string_view(rest).substr(skip), true)) return std::nullopt;
  } else if (rest.size() >= 2 && rest[0] == '/' && rest[1] == '/') {
    if (!authorityAndPath(std::string_view(rest).substr(2), false)) return std::nullopt;
  } else if (url.scheme == "file" || (!rest.empty() && rest[0] == '/')) {
    url.path = resolvePath(rest);
    if (url.path.empty()) url.path = "/";
  } else {
    url.path = rest;  // an opaque path
  }
  return url;
}

// Looks at names only; values do not matter, and the comparison is case-sensitive. Names are
// decoded first, so "loa%64=1" counts as "load".
bool queryHasParameter(std::string_view query, std::span<const std::string_view> names) {
  for (const std::string_view pair : splitOn(query, '&')) {
    if (pair.empty()) continue;
    std::string name(pair.substr(0, std::min(pair.find('='), pair.size())));
    // Done before percent-decoding, so that an encoded plus, "%2B", stays a plus and does not turn
    // into a space.
    std::replace(name.begin(), name.end(), '+', ' ');
    const std::string decoded = percentDecode(name);
    if (std::find(names.begin(), names.end(), decoded) != names.end()) return true;
  }
  return false;
}

// "00" as a whole path segment: at the start or after "/", and followed by
// "/", an encoded "/" or the end.
bool pathHoldsApplicationIdentifier00(std::string_view path) {
  // In "/00/123" the match is at i = 1, preceded by "/" and followed by "/". In "/100/1" the zeros
  // follow a "1" and do not count. Writing the bound as i + 1 keeps it from wrapping on an empty
  // path.
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    if (path[i] != '0' || path[i + 1] != '0') continue;
    if (i > 0 && path[i - 1] != '/') continue;
    const std::string_view after = path.substr(i + 2);
    if (after.empty() || after[0] == '/' || startsWithNoCase(after, "%2f")) return true;
  }
  return false;
}

constexpr std::array<std::string_view, 8> kLoadingParameters{"load", "rev",      "unit",      "run",
                                                             "cloudOrg", "cloudRun", "cloudUnit", "cloudRevision"};

// Twenty digits count only with "00" in front; other runs of 20 digits can still end up as a
// barcode.
bool isSsccForm(std::string_view s) {
  return (s.size() == 18 && allDigits(s)) || (s.size() == 20 && s.substr(0, 2) == "00" && allDigits(s));
}
// Expects a text that isSsccForm has accepted; it decides by length alone.
std::string_view ssccDigitsOf(std::string_view s) { return s.size() == 20 ? s.substr(2) : s; }

ExternalCodeResult refuse(MessageId id) { return ExternalCodeResult(id); }

}  // namespace

// Weights run 3, 1, 3 and so on from the left, ending with 3 on the 17th digit. Sixteen zeros and
// a 1 give the sum 3 and the check digit (10 - 3) % 10 = 7.
ExternalCodeResult checkSscc(std::string_view digits) {
  if (digits.size() != 18 || !allDigits(digits)) return refuse(MessageId::SsccEighteenDigits);
  int sum = 0;
  for (std::size_t i = 0; i < 17; ++i) sum += (digits[i] - '0') * (i % 2 == 0 ? 3 : 1);
  // The outer % 10 turns 10 into 0 when the sum is a multiple of ten.
  const int check = (10 - sum % 10) % 10;
  if (digits[17] - '0' != check) return refuse(MessageId::SsccCheckDigit);
  return ExternalCode{CodeKind::Sscc, std::string(digits)};
}

// Goes from the most specific form to the least: what is recognised as a GS1 composite or a
// loading link is refused, SSCC forms are checked, and only what remains becomes a barcode. Moving
// the barcode fallback up would let refused forms through as ordinary codes.
ExternalCodeResult normalizeExternalCode(std::string_view input) {
  if (input.empty()) return refuse(MessageId::EnterExternalCode);
  // Measures the raw input, line ending included, before any parsing; barcodes meet a second limit
  // at the end.
  if (text::utf16Length(input) > kUnitIdentifierLimits.maxScanLength) return refuse(MessageId::ExternalCodeTooLong);
  std::string_view code = input;
  // Removes one line ending at most. The pair is tested first, as otherwise only the "\n" would go
  // and the "\r" would stay in the code.
  if (code.ends_with("\r\n")) {
    code.remove_suffix(2);
  } else if (code.ends_with('\r') || code.ends_with('\n')) {
    code.remove_suffix(1);
  }
  if (text::isBlank(code)) return refuse(MessageId::EnterExternalCode);
  if (text::hasControlFormatSeparatorOrLoneSurrogate(code)) {
    return refuse(MessageId::ExternalCodeUnsupportedCharacters);
  }

  // Must precede the URL parser, which would accept such a text as a URL with an opaque path and
  // let it pass the host test.
  if (startsWithNoCase(code, "urn:epc:")) return refuse(MessageId::CompositeGs1NotSupported);
  if (const std::optional<Url> url = parseAbsoluteUrl(code)) {
    // equalsNoCase is needed because only special schemes other than "file" have their host
    // lower-cased.
    if (equalsNoCase(url->host, "id.gs1.org") || pathHoldsApplicationIdentifier00(url->path)) {
      return refuse(MessageId::CompositeGs1NotSupported);
    }
    if (queryHasParameter(url->query, kLoadingParameters)) return refuse(MessageId::LoadingQrNotExternalCode);
  }

  // Each of these prefixes is three characters long. Once one matches, the code either holds "00"
  // and 18 digits or is refused; it never falls through to a barcode.
  for (const std::string_view symbology : {"]C1", "]d2", "]Q3"}) {
    if (!code.starts_with(symbology)) continue;
    const std::string_view rest = code.substr(3);
    if (rest.size() == 20 && rest.starts_with("00") && allDigits(rest)) return checkSscc(rest.substr(2));
    return refuse(MessageId::CompositeGs1NotSupported);
  }
  // Has to come before the general bracket test, which would refuse "(00)" as a composite.
  if (code.starts_with("(00)")) return checkSscc(code.substr(4));
  if (code.starts_with('(')) {
    // Counts the digits after the bracket: "(01)" has two and a closing bracket, so it is refused,
    // while "(A)" and "(12345)" go on and may become barcodes.
    std::size_t digits = 0;
    while (1 + digits < code.size() && isDigit(code[1 + digits])) ++digits;
    if (digits >= 2 && digits <= 4 && 1 + digits < code.size() && code[1 + digits] == ')') {
      return refuse(MessageId::CompositeGs1NotSupported);
    }
  }
  for (const std::string_view symbology : {"]e0", "]e1", "]e2", "]J1"}) {
    if (code.starts_with(symbology)) return refuse(MessageId::CompositeGs1NotSupported);
  }

  // Digits of this form with a wrong check digit are refused and not kept as a barcode.
  if (isSsccForm(code)) return checkSscc(ssccDigitsOf(code));
  // Trimming serves only to recognise an SSCC with blanks around it; a barcode keeps its blanks,
  // since they may be part of its value.
  const std::string_view trimmed = text::trim(code);
  if (trimmed.size() != code.size() && isSsccForm(trimmed)) return checkSscc(ssccDigitsOf(trimmed));

  if (text::utf16Length(code) > kUnitIdentifierLimits.maxValueLength) return refuse(MessageId::ExternalCodeTooLong);
  return ExternalCode{CodeKind::Barcode, std::string(code)};
}

// Strict in one direction only: asking for an SSCC refuses a barcode, but asking for a barcode can
// still return an SSCC, so callers have to look at the kind in the result.
ExternalCodeResult normalizeExternalCodeFor(CodeKind kind, std::string_view text) {
  ExternalCodeResult result = normalizeExternalCode(text);
  if (kind == CodeKind::Sscc && result.ok() && result.value().kind == CodeKind::Barcode) {
    return refuse(MessageId::SsccEighteenDigits);
  }
  return result;
}

// Canonical means that normalising changes nothing. A stored value with the leading "00" fails,
// because it normalises to 18 digits, and so does a valid SSCC stored as a barcode.
bool bindingIsCanonical(const UnitBinding& binding) {
  const ExternalCodeResult result = normalizeExternalCodeFor(binding.kind, binding.value);
  return result.ok() && result.value().kind == binding.kind && result.value().value == binding.value;
}

// The structure has to be readable before the values are judged; an empty list of bindings passes.
bool unitIdentifiersValid(const json::Value& value) {
  const ReadResult<UnitIdentifiers> read = readUnitIdentifiers(value);
  if (!read) return false;
  return std::all_of(read.value().bindings.begin(), read.value().bindings.end(), bindingIsCanonical);
}

std::string codesNormalizeOperation(std::string_view request_json) {
  const Value request = operation_request::parseObjectRequest(request_json);
  const Value* textValue = request.find("text");
  // Stands in for a missing "text", so that missing and non-text members end in the same "invalid"
  // answer. An unknown "kind", by contrast, is a fault of the request and throws.
  const Value absent;
  const Value& input = textValue != nullptr ? *textValue : absent;
  std::optional<CodeKind> kind;
  if (const Value* k = request.find("kind")) {
    const std::string* s = k->string();
    kind = s != nullptr ? fromText<CodeKind>(*s) : std::nullopt;
    if (!kind) throw std::runtime_error("kind must be \"sscc\" or \"barcode\"");
  }
  const std::string* text = input.string();
  const ExternalCodeResult result = text == nullptr ? refuse(MessageId::EnterExternalCode)
                                    : kind           ? normalizeExternalCodeFor(*kind, *text)
                                                     : normalizeExternalCode(*text);
  Object o;
  if (result.ok()) {
    o.set("status", "valid");
    o.set("kind", toText(result.value().kind));
    o.set("value", result.value().value);
  } else {
    o.set("status", "invalid");
    // The reason is the message's catalogue key, not a rendered sentence.
    o.set("reason", definition(result.error()).key);
  }
  std::string out;
  json::writeTo(out, o, json::Layout::Compact);
  return out;
}

}  // namespace qb::engine
