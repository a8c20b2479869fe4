// Arbitrary bytes through the host's JSON scanner, against nlohmann's SAX
// parser with a handler that applies the same rules (a depth limit, an
// object at the top) and records the top-level members. The first byte
// picks the rules; the rest is the text. Both must accept the same texts
// (but for the library's NUL rule, fuzz_input.hpp) and report the same
// members: names and strings as decoded, kinds, literals and number tokens.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_input.hpp"
#include "runtime/json_scan.hpp"

namespace {

using nlohmann::json;
using qb::fuzz::require;
using qb::runtime::JsonKind;
using qb::runtime::JsonText;

struct Seen {
  std::size_t name_length = 0;
  std::string name;  // its first kept bytes
  JsonKind kind = JsonKind::Null;
  bool boolean = false;
  std::size_t text_length = 0;
  std::string text;  // a string's first kept bytes, or a number's token
  bool operator==(const Seen&) const = default;
};

std::string keptOf(std::string_view whole) { return std::string(whole.substr(0, JsonText::kKept)); }
std::string keptOf(const JsonText& text) {
  return std::string(text.kept.data(), std::min(text.length, JsonText::kKept));
}

class Recorder final : public qb::runtime::JsonMemberVisitor {
 public:
  std::vector<Seen> seen;
  bool member(const JsonText& name, const qb::runtime::JsonValue& value) override {
    Seen one{name.length, keptOf(name), value.kind, value.boolean, 0, {}};
    if (value.kind == JsonKind::String) {
      one.text_length = value.text->length;
      one.text = keptOf(*value.text);
    } else if (value.kind == JsonKind::Number) {
      one.text = std::string(value.number);
    }
    seen.push_back(std::move(one));
    return true;
  }
};

class SaxRecorder {
 public:
  SaxRecorder(std::size_t max_depth, bool object_only) : max_depth_(max_depth), object_only_(object_only) {}
  std::vector<Seen> seen;

  bool null() { return scalar(JsonKind::Null, false, {}); }
  bool boolean(bool value) { return scalar(JsonKind::Boolean, value, {}); }
  bool number_integer(json::number_integer_t value) { return scalar(JsonKind::Number, false, std::to_string(value)); }
  bool number_unsigned(json::number_unsigned_t value) {
    return scalar(JsonKind::Number, false, std::to_string(value));
  }
  bool number_float(json::number_float_t, const json::string_t& token) { return scalar(JsonKind::Number, false, token); }
  bool string(json::string_t& value) {
    if (!scalar(JsonKind::String, false, keptOf(value))) return false;
    if (atMember()) seen.back().text_length = value.size();
    return true;
  }
  bool binary(json::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(JsonKind::Object); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(JsonKind::Array); }
  bool end_array() { return close(); }
  bool key(json::string_t& name) {
    if (depth_ == 1 && top_object_) name_ = name;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  bool atMember() const { return depth_ == 1 && top_object_; }

  void record(JsonKind kind, bool value, std::string text) {
    if (atMember()) seen.push_back({name_.size(), keptOf(name_), kind, value, 0, std::move(text)});
  }
  bool scalar(JsonKind kind, bool value, std::string text) {
    if (depth_ == 0 && object_only_) return false;
    record(kind, value, std::move(text));
    return true;
  }
  bool open(JsonKind kind) {
    if (depth_ == 0) {
      if (object_only_ && kind != JsonKind::Object) return false;
      top_object_ = kind == JsonKind::Object;
    }
    record(kind, false, {});
    return ++depth_ <= max_depth_;
  }
  bool close() {
    --depth_;
    return true;
  }

  std::size_t max_depth_;
  bool object_only_;
  std::size_t depth_ = 0;
  bool top_object_ = false;
  std::string name_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Low depth limits reach the limit often; 0 stands for none.
  const std::size_t limit = (data[0] >> 1) % 8;
  qb::runtime::JsonScanRules rules;
  rules.object_only = (data[0] & 1) != 0;
  if (limit != 0) rules.max_depth = limit;

  Recorder scanned;
  const bool fast = qb::runtime::scanJsonText(text, rules, &scanned);
  SaxRecorder sax(rules.max_depth, rules.object_only);
  // The library skips a leading byte-order mark, which is not JSON white space.
  const bool library = !text.starts_with("\xEF\xBB\xBF") && json::sax_parse(text.begin(), text.end(), &sax);
  require(fast == qb::fuzz::acceptedWithoutNulTail(library, text));
  if (fast) {
    // "-0" is the only integer token that does not read back as itself.
    for (auto& one : scanned.seen) {
      if (one.kind == JsonKind::Number && one.text == "-0") one.text = "0";
    }
    require(scanned.seen == sax.seen);
  }
  return 0;
}
