// Strict reading of planning records from JSON values: the shared
// primitives' out-of-line parts. Each family's readers are in
// reading_<family>.cpp.
#include "records/reading.hpp"

namespace qb::engine {
namespace reading {

std::string formatBound(double v) { return json::numberToString(v); }

// Sorts the object's members into slots that run parallel to the declared names; a slot left null
// means the member is absent. The slots point into the value, which must outlive them.
Fields::Fields(Reader& reader, const Value& value, std::span<const std::string_view> declared)
    : reader_(reader), declared_(declared), slots_(declared.size(), nullptr) {
  object_ = value.object();
  if (object_ == nullptr) {
    reader_.add(IssueCode::Type, "expected an object");
    return;
  }
  for (const auto member : *object_) {
    const auto it = std::find(declared_.begin(), declared_.end(), member.key);
    if (it == declared_.end()) {
      // The scope has to stay alive through add, so that the issue's path names this key. The loop
      // then goes on, reporting every undeclared key.
      const auto scope = reader_.member(member.key);
      reader_.add(IssueCode::Unknown, "undeclared key");
    } else {
      slots_[static_cast<std::size_t>(it - declared_.begin())] = &member.value;
    }
  }
}

// An infinite bound is left unsaid: an open minimum of 0 with a closed maximum of 2500 gives
// "above 0 and at most 2500", and no bounds give an empty text.
std::string boundsText(const Bounds& b) {
  std::string s;
  if (b.min != -kInf) s += (b.minOpen ? "above " : "at least ") + formatBound(b.min);
  if (b.max != kInf) {
    if (!s.empty()) s += " and ";
    s += (b.maxOpen ? "below " : "at most ") + formatBound(b.max);
  }
  return s;
}

}  // namespace reading

std::string describe(const Issue& issue) {
  return issue.path.empty() ? issue.detail : issue.path + ": " + issue.detail;
}

}  // namespace qb::engine
