/*
 * Feeds code texts to normalizeExternalCode and compares the outcome: an SSCC of 18 digits, a
 * plain barcode, or a refusal with a particular message. Tables pair an input with an Expect built
 * by sscc, barcode or refused, and expectResult compares it with the result. Later tests cover
 * normalizeExternalCodeFor with a requested kind, bindingIsCanonical for stored codes, and the
 * JSON operation codes.normalize.
 */
#include "records/unit_codes.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/api.hpp"

namespace {

using namespace qb::engine;

// 1061414112345678 9 and its GS1 check digit 7.
constexpr const char* kSscc = "106141411234567897";
// The same 17 digits ending in 0. Weighted 3, 1, 3 and so on from the left they add up to 143, so
// only the check digit 7 completes a multiple of ten, 150.
constexpr const char* kBadCheck = "106141411234567890";

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Either reason is set, or kind and value are; expectResult looks at reason first and then ignores
// the other two.
struct Expect {
  std::optional<CodeKind> kind;  // valid of this kind, or
  std::string value;
  std::optional<MessageId> reason;  // refused with this message
};
Expect sscc(std::string v = kSscc) { return {CodeKind::Sscc, std::move(v), std::nullopt}; }
Expect barcode(std::string v) { return {CodeKind::Barcode, std::move(v), std::nullopt}; }
Expect refused(MessageId id) { return {std::nullopt, "", id}; }

// An ASSERT leaves only this helper, so the caller's loop goes on with its next row. It also
// guards the lines after it: error() is read when the result was refused, value() when it is ok.
// The streamed texts are evaluated on failure, when the opposite holds.
void expectResult(const ExternalCodeResult& got, const Expect& want) {
  if (want.reason) {
    ASSERT_FALSE(got.ok()) << "value " << got.value().value;
    EXPECT_EQ(definition(got.error()).name, definition(*want.reason).name);
  } else {
    ASSERT_TRUE(got.ok()) << definition(got.error()).english;
    EXPECT_EQ(got.value().kind, *want.kind);
    EXPECT_EQ(got.value().value, want.value);
  }
}

TEST(ExternalCodes, AcceptSsccFormsAndCheckTheirDigit) {
  const std::string s = kSscc;
  struct Case {
    std::string in;
    Expect want;
  };
  // The (00) prefix promises an SSCC, so a wrong digit count after it is refused, while 17 bare
  // digits are a barcode. Blanks are trimmed at the ends, but not between (00) and the digits.
  const Case cases[] = {
      {s, sscc()},
      {"00" + s, sscc()},
      {"(00)" + s, sscc()},
      {"]C100" + s, sscc()},
      {"]d200" + s, sscc()},
      {"]Q300" + s, sscc()},
      {s + "\r\n", sscc()},
      {s + "\n", sscc()},
      {s + "\r", sscc()},
      {"  " + s + " ", sscc()},       // trimming finds the digits
      {" 00" + s, sscc()},
      {kBadCheck, refused(MessageId::SsccCheckDigit)},
      {"(00)" + std::string(kBadCheck), refused(MessageId::SsccCheckDigit)},
      {"]C100" + std::string(kBadCheck), refused(MessageId::SsccCheckDigit)},
      {" " + std::string(kBadCheck), refused(MessageId::SsccCheckDigit)},
      {"(00)12345", refused(MessageId::SsccEighteenDigits)},
      {"(00)" + s + "1", refused(MessageId::SsccEighteenDigits)},
      {"(00) " + s, refused(MessageId::SsccEighteenDigits)},
      {s.substr(0, 17), barcode(s.substr(0, 17))},  // 17 digits are a plain barcode
      {"01" + s, barcode("01" + s)},
  };
  for (const Case& c : cases) {
    // The checks sit in a shared helper, so the trace is what ties a failure to its input.
    SCOPED_TRACE(c.in);
    expectResult(normalizeExternalCode(c.in), c.want);
  }
}

TEST(ExternalCodes, RefuseCompositeDataLinksAndLoadingCodes) {
  const std::string s = kSscc;
  const Expect composite = refused(MessageId::CompositeGs1NotSupported);
  const Expect loading = refused(MessageId::LoadingQrNotExternalCode);
  struct Case {
    std::string in;
    Expect want;
  };
  // In a URL a path segment 00 marks a composite code, also as 00%2F, but 001 or a query name 00
  // does not. The query names unit, cloudRevision, load and run mark a loading code: %6Coad
  // decodes to load, while units, or a name after #, does not count. The addresses that do not
  // parse as URLs stay barcodes.
  const Case cases[] = {
      {"]C1" + s, composite},  // a symbology identifier without "00"
      {"]C100" + s.substr(1), composite},
      {"]C1(00)" + s, composite},
      {"]e0" + s, composite},
      {"]J1abc", composite},
      {"(01)09506000134352", composite},
      {"(4150)123", composite},
      {"(12345)9", barcode("(12345)9")},  // five digits are no application identifier
      {"urn:epc:id:sscc:0614141.1234567890", composite},
      {"URN:EPC:tag:sgtin-96:3.0614141.812345.6789", composite},
      {"https://id.gs1.org/00/" + s, composite},
      {"HTTPS://ID.GS1.ORG/01/09506000134352", composite},
      {"https://example.com/00/" + s, composite},
      {"https://example.com/shop/00", composite},
      {"https://example.com/00%2F" + s, composite},
      {"http:example.com\\00\\1", composite},  // a special scheme reads backslashes as slashes
      {"https://example.com/a/../00", composite},
      {"web+scan:00/1", composite},  // an opaque path may start with it
      {"https://example.com/001/" + s, barcode("https://example.com/001/" + s)},
      {"https://example.com/?00=" + s, barcode("https://example.com/?00=" + s)},
      {"https://plan.example/open?unit=a1:3", loading},
      {"https://plan.example/open?x=1&cloudRevision=2", loading},
      {"https://plan.example/?%6Coad=1", loading},  // names are percent-decoded
      {"custom:thing?run=5", loading},
      {"https://plan.example/open?units=1", barcode("https://plan.example/open?units=1")},
      {"https://plan.example/open#unit=1", barcode("https://plan.example/open#unit=1")},
      {"https://exa mple.com/?unit=1", barcode("https://exa mple.com/?unit=1")},  // no URL: space in the host
      {"https://plan.example:99999/?unit=1", barcode("https://plan.example:99999/?unit=1")},  // bad port
      {"https:///?unit=1", barcode("https:///?unit=1")},  // no host
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    expectResult(normalizeExternalCode(c.in), c.want);
  }
}

TEST(ExternalCodes, BoundEmptyAndUnsupportedTexts) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // one character, two UTF-16 units
  struct Case {
    std::string in;
    Expect want;
  };
  // Two limits apply, in UTF-16 units. Beyond 300 the raw text is too long even when blank; up to
  // there blank text asks for a code, and other text may have 256. So 128 emoji (256 units) pass,
  // and 150 (300 units) pass the first limit but not the second.
  const Case cases[] = {
      {"", refused(MessageId::EnterExternalCode)},
      {"\r\n", refused(MessageId::EnterExternalCode)},
      {"   ", refused(MessageId::EnterExternalCode)},
      {repeat(" ", 300), refused(MessageId::EnterExternalCode)},
      {repeat(" ", 301), refused(MessageId::ExternalCodeTooLong)},
      {repeat("a", 256), barcode(repeat("a", 256))},
      {repeat("a", 257), refused(MessageId::ExternalCodeTooLong)},
      {repeat(emoji, 128), barcode(repeat(emoji, 128))},
      {repeat(emoji, 128) + "a", refused(MessageId::ExternalCodeTooLong)},
      {repeat(emoji, 150), refused(MessageId::ExternalCodeTooLong)},
      {repeat(emoji, 151), refused(MessageId::ExternalCodeTooLong)},
      {"ABC\n\n", refused(MessageId::ExternalCodeUnsupportedCharacters)},  // only one break is dropped
      {"A\tB", refused(MessageId::ExternalCodeUnsupportedCharacters)},
      {"A\x7F", refused(MessageId::ExternalCodeUnsupportedCharacters)},
      {"A\u200BB", refused(MessageId::ExternalCodeUnsupportedCharacters)},  // format character
      {"A\u2028B", refused(MessageId::ExternalCodeUnsupportedCharacters)},  // line separator
      {"A\xED\xA0\x80", refused(MessageId::ExternalCodeUnsupportedCharacters)},  // unpaired surrogate
      {std::string("A\0B", 3), refused(MessageId::ExternalCodeUnsupportedCharacters)},
      {" ABC-123 ", barcode(" ABC-123 ")},  // barcodes keep their blanks
      {"ABC-123\r\n", barcode("ABC-123")},
      {"Müller/Ω", barcode("Müller/Ω")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    expectResult(normalizeExternalCode(c.in), c.want);
  }
}

TEST(ExternalCodes, KindSsccRefusesBarcodes) {
  struct Case {
    CodeKind kind;
    std::string in;
    Expect want;
  };
  // Asking for an SSCC turns a barcode result into a refusal, but asking for a barcode does not
  // stop 18 good digits from being an SSCC.
  const Case cases[] = {
      {CodeKind::Sscc, "ABC", refused(MessageId::SsccEighteenDigits)},
      {CodeKind::Sscc, "(00)" + std::string(kSscc), sscc()},
      {CodeKind::Sscc, kBadCheck, refused(MessageId::SsccCheckDigit)},
      {CodeKind::Sscc, "", refused(MessageId::EnterExternalCode)},
      {CodeKind::Barcode, kSscc, sscc()},  // the normaliser decides the kind
      {CodeKind::Barcode, "ABC", barcode("ABC")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    expectResult(normalizeExternalCodeFor(c.kind, c.in), c.want);
  }
}

TEST(ExternalCodes, StoredBindingsMustBeCanonical) {
  struct Case {
    CodeKind kind;
    std::string value;
    bool canonical;
  };
  // A stored value must be what normalising it gives, with the same kind. The 00 prefix and the
  // line break would be dropped, so those rows are not canonical, while " ABC " keeps its blanks
  // and is.
  const Case cases[] = {
      {CodeKind::Sscc, kSscc, true},
      {CodeKind::Sscc, "00" + std::string(kSscc), false},
      {CodeKind::Sscc, kBadCheck, false},
      {CodeKind::Barcode, kSscc, false},  // an SSCC stored as a barcode
      {CodeKind::Barcode, "ABC", true},
      {CodeKind::Barcode, " ABC ", true},
      {CodeKind::Barcode, "ABC\n", false},
      {CodeKind::Sscc, "ABC", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(bindingIsCanonical(UnitBinding{"a1:1", c.kind, c.value}), c.canonical);
  }
}

// A refused code is still an ok answer, with status invalid and a reason. An error comes back for
// a malformed request, here an unknown kind or a body that is no object. A text of 42 counts as no
// code entered.
TEST(ExternalCodes, OperationAnswersWithSourceTexts) {
  EXPECT_EQ(call("codes.normalize", R"({"text":"(00)106141411234567897"})"),
            R"({"ok":true,"value":{"status":"valid","kind":"sscc","value":"106141411234567897"}})");
  EXPECT_EQ(call("codes.normalize", R"({"text":"ABC","kind":"sscc"})"),
            R"({"ok":true,"value":{"status":"invalid","reason":"SSCC должен содержать ровно 18 цифр."}})");
  EXPECT_EQ(call("codes.normalize", R"({"text":42})"),
            R"({"ok":true,"value":{"status":"invalid","reason":"Введите внешний код."}})");
  EXPECT_TRUE(call("codes.normalize", R"({"text":"x","kind":"qr"})").starts_with(R"({"error":)"));
  EXPECT_TRUE(call("codes.normalize", "[]").starts_with(R"({"error":)"));
}

}  // namespace
