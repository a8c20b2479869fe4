#include "protocol/envelope.hpp"

namespace qb::protocol {

Json envelopeJson(const CommandOutcome& outcome) {
  Json out = Json::object();
  if (outcome.isSuccess()) {
    out["ok"] = true;
    out["value"] = outcome.value();
  } else if (outcome.isCancelled()) {
    out["ok"] = false;
    out["cancelled"] = true;
  } else {
    out["ok"] = false;
    out["error"] = writeAppError(outcome.error());
  }
  return out;
}

std::string writeEnvelope(const CommandOutcome& outcome) { return writeCompact(envelopeJson(outcome)); }

}  // namespace qb::protocol
