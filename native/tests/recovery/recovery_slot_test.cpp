// The recovery slot file: its writer and the reader's edges, as one table
// of mutations over a valid image.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "recovery/recovery_slot.hpp"
#include "runtime/hex.hpp"
#include "storage/file_io.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using qb::recovery::RecordFields;
using qb::recovery::RecoveryRecord;
using qb::recovery::SlotDamaged;
using qb::recovery::SlotMissing;
using Bytes = std::vector<std::uint8_t>;

const std::string kPlain =
    R"({"format":"tessmorvelle-workspace-file","schemaVersion":1,"includesSecrets":false,"data":{"a":1}})";
// Differs from the plain envelope by its encryption and ciphertext members. The reader compares
// the kind of envelope with the header's encrypted flag, so each of the two texts is valid under
// just one value of that flag.
const std::string kEncrypted =
    R"({"format":"tessmorvelle-workspace-file","schemaVersion":1,"includesSecrets":false,"encryption":{"iv":"x"},"ciphertext":"AAAAAAAAAAAAAAAAAAAAAAAA"})";

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }
// Counts pieces, not bytes: repeat("ab", 32) is 64 characters long, the length of a SHA-256 digest
// in hex.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Builds a header that is right for the given envelope, so that a row's single change is the sole
// reason for a refusal. The members keep their order of insertion, which the rows in array form
// rely on. The encrypted flag starts as false, so a row with the encrypted envelope has to set it
// itself.
ordered_json headerFor(const std::string& envelope) {
  ordered_json h;
  h["revision"] = 7;
  h["fileName"] = "plan.quillabrandt";
  h["savedDigest"] = repeat("ab", 32);
  h["savedAt"] = "2026-01-31T08:15:00.000Z";
  h["encrypted"] = false;
  h["envelopeLen"] = envelope.size();
  h["envelopeSha256"] = qb::runtime::lowerHex(qb::storage::sha256Of(bytesOf(envelope)));
  return h;
}

// The envelope follows the header's line feed directly and nothing comes after it, so its length
// must equal envelopeLen: one byte more or less makes the file damaged.
std::string image(const std::string& header_line, const std::string& envelope) {
  return "QVLR1\n" + header_line + "\n" + envelope;
}

// Turns the reader's three outcomes into words, so that a failing row shows which one came
// instead.
std::string verdict(const std::string& file) {
  const auto read = qb::recovery::parseRecoverySlot(bytesOf(file));
  if (std::holds_alternative<SlotDamaged>(read)) return "damaged";
  if (std::holds_alternative<SlotMissing>(read)) return "missing";
  return "valid";
}

TEST(RecoverySlot, TheWriterBuildsWhatTheReaderAccepts) {
  const RecordFields fields{"Plan \xc3\xa4.quillabrandt", std::nullopt, "2026-01-31T08:15:00.000Z"};
  const auto written = qb::recovery::buildRecoverySlot(3, fields, true, bytesOf(kEncrypted));
  const std::string text(written.begin(), written.end());
  const std::string sha = qb::runtime::lowerHex(qb::storage::sha256Of(bytesOf(kEncrypted)));
  // Comparing the whole text fixes more than a round trip could: the order of the keys, the
  // absence of spaces, null for a digest that is not there, and the file name as plain UTF-8
  // without escapes.
  EXPECT_EQ(text, "QVLR1\n{\"revision\":3,\"fileName\":\"Plan \xc3\xa4.quillabrandt\",\"savedDigest\":null,"
                  "\"savedAt\":\"2026-01-31T08:15:00.000Z\",\"encrypted\":true,\"envelopeLen\":" +
                      std::to_string(kEncrypted.size()) + ",\"envelopeSha256\":\"" + sha + "\"}\n" + kEncrypted);
  const auto read = qb::recovery::parseRecoverySlot(written);
  ASSERT_TRUE(std::holds_alternative<RecoveryRecord>(read));
  EXPECT_EQ(std::get<RecoveryRecord>(read), (RecoveryRecord{3, fields, true, bytesOf(kEncrypted)}));
}

TEST(RecoverySlot, ReadsOnlyWhollyValidImages) {
  using Mutate = std::function<std::string()>;
  auto with = [](const std::function<void(ordered_json&)>& change, const std::string& envelope = kPlain) {
    // Both values are captured by copy, since the table calls this function long after the
    // arguments of with() are gone. The header is built anew in each call, so no change carries
    // over to another row.
    return [change, envelope] {
      ordered_json h = headerFor(envelope);
      change(h);
      return image(h.dump(), envelope);
    };
  };
  const std::string valid = image(headerFor(kPlain).dump(), kPlain);
  // Pads the header line with white space after the object to `size` bytes.
  auto padded = [](std::size_t size) {
    return [size] {
      std::string line = headerFor(kPlain).dump();
      // Fills the line with spaces up to the wanted size, which JSON allows after the object. The
      // content stays valid, so length alone separates 4,095 bytes, accepted, from 4,096, refused.
      line.resize(size, ' ');
      return image(line, kPlain);
    };
  };
  struct Case {
    std::string name;
    Mutate file;
    std::string expected;
  };
  // Rows that need a form the JSON writer would not produce, such as 7e0 or a repeated key, edit
  // the dumped text; the first "7" in it is the revision, as that member comes first. The name of
  // 160 three-byte characters takes 480 bytes and is valid, so the limit counts characters, not
  // bytes.
  const std::vector<Case> cases = {
      {"the valid image", [&] { return valid; }, "valid"},
      {"magic and line feed only", [] { return std::string("QVLR1\n"); }, "damaged"},
      {"another magic", [&] { return "QVLR2" + valid.substr(5); }, "damaged"},
      {"empty file", [] { return std::string(); }, "damaged"},
      {"header of 4,095 bytes", padded(4095), "valid"},
      {"header of 4,096 bytes", padded(4096), "damaged"},
      {"revision 0", with([](auto& h) { h["revision"] = 0; }), "damaged"},
      {"revision as a fraction", [] { std::string l = headerFor(kPlain).dump(); l.replace(l.find("7"), 1, "7.0"); return image(l, kPlain); }, "damaged"},
      {"revision in exponent form", [] { std::string l = headerFor(kPlain).dump(); l.replace(l.find("7"), 1, "7e0"); return image(l, kPlain); }, "damaged"},
      {"negative revision", with([](auto& h) { h["revision"] = -7; }), "damaged"},
      {"one byte more", [&] { return valid + " "; }, "damaged"},
      {"one byte less", [&] { return valid.substr(0, valid.size() - 1); }, "damaged"},
      {"upper-case digest", with([](auto& h) {
         std::string sha = h["envelopeSha256"];
         // The digest keeps its value and changes only in letter case, so a reader that compared
         // without regard to case would wrongly accept it.
         std::transform(sha.begin(), sha.end(), sha.begin(), ::toupper);
         h["envelopeSha256"] = sha;
       }), "damaged"},
      {"another envelope's digest", with([](auto& h) { h["envelopeSha256"] = repeat("0", 64); }), "damaged"},
      {"an additional key", with([](auto& h) { h["extra"] = 1; }), "damaged"},
      {"no envelopeLen", with([](auto& h) { h.erase("envelopeLen"); }), "damaged"},
      {"no savedDigest", with([](auto& h) { h.erase("savedDigest"); }), "valid"},
      {"savedDigest null", with([](auto& h) { h["savedDigest"] = nullptr; }), "valid"},
      {"savedDigest upper case", with([](auto& h) { h["savedDigest"] = repeat("AB", 32); }), "damaged"},
      {"a repeated key", [] { std::string l = headerFor(kPlain).dump(); l.insert(1, "\"revision\":7,"); return image(l, kPlain); }, "damaged"},
      {"160 characters of several bytes", with([](auto& h) { h["fileName"] = repeat("\xe8\xa8\x88", 160); }), "valid"},
      {"161 characters", with([](auto& h) { h["fileName"] = repeat("\xe8\xa8\x88", 161); }), "damaged"},
      {"a name with a slash", with([](auto& h) { h["fileName"] = "a/b"; }), "damaged"},
      {"a name with a control character", with([](auto& h) { h["fileName"] = "a\u0085b"; }), "damaged"},
      {"an empty name", with([](auto& h) { h["fileName"] = ""; }), "damaged"},
      {"savedAt of 41 bytes", with([](auto& h) { h["savedAt"] = repeat("1", 41); }), "damaged"},
      {"savedAt of 40 bytes", with([](auto& h) { h["savedAt"] = repeat("1", 40); }), "valid"},
      {"savedAt with a space", with([](auto& h) { h["savedAt"] = "2026-01-31 08:15"; }), "damaged"},
      {"encrypted over a plain envelope", with([](auto& h) { h["encrypted"] = true; }), "damaged"},
      {"plain over an encrypted envelope", with([](auto&) {}, kEncrypted), "damaged"},
      {"encrypted over an encrypted envelope", with([](auto& h) { h["encrypted"] = true; }, kEncrypted), "valid"},
      {"not a workspace envelope", with([](auto&) {}, "{\"format\":\"x\"}"), "damaged"},
      {"the array form", [] {
         ordered_json h = headerFor(kPlain);
         ordered_json a = ordered_json::array();
         // Copies the values without their keys, leaving the position to say which field is meant.
         // This works because the header keeps its members in order.
         for (auto& [k, v] : h.items()) a.push_back(v);
         return image(a.dump(), kPlain);
       }, "valid"},
      {"an array of six", [] {
         ordered_json h = headerFor(kPlain);
         ordered_json a = ordered_json::array();
         for (auto& [k, v] : h.items()) a.push_back(v);
         // Drops the last of the seven values, the envelope's digest. The array form has to be
         // complete.
         a.erase(a.size() - 1);
         return image(a.dump(), kPlain);
       }, "damaged"},
      {"text after the header object", [] { return image(headerFor(kPlain).dump() + " x", kPlain); }, "damaged"},
  };
  for (const auto& c : cases) EXPECT_EQ(verdict(c.file()), c.expected) << c.name;
}

TEST(RecoverySlot, AFolderInTheSlotsPlaceIsDamagedAndNoFileIsMissing) {
  const fs::path folder = fs::temp_directory_path() / ("qb-slot-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  auto& ops = qb::storage::systemFs();
  // Index 0 stands for slot-a.qvlr and index 1 for slot-b.qvlr. An empty folder is the ordinary
  // state before anything was saved, so it reads as missing, not as damaged.
  EXPECT_TRUE(std::holds_alternative<SlotMissing>(qb::recovery::readRecoverySlot(ops, folder.string(), 0)));
  fs::create_directory(folder / "slot-a.qvlr");
  EXPECT_TRUE(std::holds_alternative<SlotDamaged>(qb::recovery::readRecoverySlot(ops, folder.string(), 0)));
  // The link's target is never created. A reader that followed the link would find no file and
  // answer missing; the expected answer is damaged, because something does occupy the slot's
  // place.
  fs::create_symlink(folder / "elsewhere", folder / "slot-b.qvlr");
  EXPECT_TRUE(std::holds_alternative<SlotDamaged>(qb::recovery::readRecoverySlot(ops, folder.string(), 1)));
  fs::remove_all(folder);
}

}  // namespace
