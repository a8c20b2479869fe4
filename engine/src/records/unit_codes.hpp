#pragma once
// External codes of units: the normaliser of scanned or typed codes (SSCCs
// with their GS1 check digit, plain barcodes) and the check of stored
// bindings, which must hold the canonical form the normaliser gives.
#include <cstddef>
#include <string>
#include <string_view>

#include "text/json.hpp"
#include "text/messages.hpp"
#include "records/records.hpp"

namespace qb::engine {

struct UnitIdentifierLimits {
  std::size_t maxBindings = 2500;
  std::size_t maxValueLength = 256;  // UTF-16 units of a stored value
  std::size_t maxScanLength = 300;   // UTF-16 units of a scanned or typed text
  std::size_t maxUnitIdLength = 420;
};
inline constexpr UnitIdentifierLimits kUnitIdentifierLimits{};

// A code in its canonical form.
struct ExternalCode {
  CodeKind kind = CodeKind::Barcode;
  std::string value;
  friend bool operator==(const ExternalCode&, const ExternalCode&) = default;
};

// The canonical code, or the message that says why the text is refused.
using ExternalCodeResult = Result<ExternalCode, MessageId>;

// A text read from a scanner or typed: one trailing line break is dropped;
// an SSCC is accepted bare, after "00", "(00)" or the symbology identifiers
// "]C1", "]d2", "]Q3" with "00", and checked by its check digit; composite
// GS1 data, GS1 Digital Link addresses, EPC URNs, links with loading
// parameters and control characters are refused; anything else of at most
// 256 units is a barcode, kept exactly.
ExternalCodeResult normalizeExternalCode(std::string_view text);

// As normalizeExternalCode, except that a text that reads as a barcode is
// refused for the kind SSCC.
ExternalCodeResult normalizeExternalCodeFor(CodeKind kind, std::string_view text);

// The GS1 check of an SSCC: 18 digits whose last is the check digit.
ExternalCodeResult checkSscc(std::string_view digits);

// A stored binding holds the canonical value of its kind.
bool bindingIsCanonical(const UnitBinding& binding);

// A stored value is sound unit identifiers: its schema (at most 2,500
// bindings, unique unit ids) and every binding canonical.
bool unitIdentifiersValid(const json::Value& value);

// Engine operation "codes.normalize": {"text", "kind"?} → {"status": "valid",
// "kind", "value"} or {"status": "invalid", "reason": source text}; a text
// that is absent or no text is refused as empty.
std::string codesNormalizeOperation(std::string_view request_json);

}  // namespace qb::engine
