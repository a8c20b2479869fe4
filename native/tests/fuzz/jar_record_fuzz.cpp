// Arbitrary bytes through the reader of the remembered sign-in, as a whole
// record or spliced into one member of a valid one. A record that is read
// holds only well-formed, unexpired cookies, one per name, and a user id of
// the UUID form; written again it reads back as the same, and a session
// restored from it shows its earliest expiry as the right text (empty past
// the year 9999) and sends exactly its cookies.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cookie_rules.hpp"

namespace {

using namespace qb::cloud;
using qb::fuzz::kNow;
using qb::fuzz::require;

constexpr std::string_view kRecords[] = {
    "@",
    R"({"version":@,"user_id":"0f8fad5b-d9cb-469f-a165-70867728950e","saved_at":"x","jar":{"cookies":[]}})",
    R"({"version":1,"user_id":@,"saved_at":"2026-01-01T00:00:00Z","jar":{"cookies":[{"name":"tv_cloud_access","value":"a"}]}})",
    R"({"version":1,"user_id":null,"saved_at":"x","jar":{"cookies":[{"name":"tv_cloud_access","value":@}]}})",
    R"({"version":1,"user_id":null,"saved_at":"x","jar":{"cookies":[{"name":"tv_cloud_refresh","value":"r","expires_at":@}]}})",
    R"({"version":1,"user_id":null,"saved_at":"x","jar":{"cookies":[{"name":@,"value":"r"},@]}})",
    R"({"version":1,"user_id":null,"saved_at":"x","jar":@})",
    R"({"version":1,"saved_at":"x","jar":{"cookies":[{"name":"tv_cloud_access","value":"a","expires_at":1800000600},@]},@})",
};

bool uuidForm(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < 36; ++i) {
    const char c = text[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if ((i == 8 || i == 13 || i == 18 || i == 23) ? c != '-' : !hex) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string text = qb::fuzz::splice(kRecords[data[0] % std::size(kRecords)], rest);
  const auto record = readJarRecord(qb::vault::SecretBytes(text), kNow);
  if (!record) {
    // Refused: a session given it stays signed out and empty.
    BrokerSession session;
    require(installRestoredJar(session, qb::vault::SecretBytes(text), qb::vault::Revocation::None, kNow));
    require(session.state == SessionState::SignedOut && session.jar.cookies.empty() && !session.user_id);
    return 0;
  }
  require(!record->user_id || uuidForm(*record->user_id));
  qb::fuzz::requireSoundJar(record->jar, kNow);
  qb::fuzz::requireJarReadsBack(record->user_id, record->jar, kNow);
  return 0;
}
