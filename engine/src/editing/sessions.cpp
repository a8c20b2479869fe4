// The manual editor's session store and the manual edit operations.
#include "editing/sessions.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

#include "records/fingerprint.hpp"
#include "text/json.hpp"
#include "records/json.hpp"
#include "operation_request.hpp"

namespace qb::engine {

// ---- the store ------------------------------------------------------------------

ManualSessions::Session::Session(Project p, Plan pl, RenderLanguage l)
    : project(std::move(p)),
      plan(std::move(pl)),
      language(std::move(l)),
      // Prepared in full now, so that a session is never written after it is shared.
      inputs(project, plan, ManualEditInputs::Use::ForManyEdits) {}

// Builds the session before taking the lock, so the costly preparation (indexing, fingerprint,
// verifying the plan) does not hold up other calls on the store, and an exception during it leaves
// the store untouched.
std::string ManualSessions::open(Project project, Plan plan, RenderLanguage language) {
  auto session = std::make_shared<const Session>(std::move(project), std::move(plan), std::move(language));
  const std::lock_guard<std::mutex> lock(mutex_);
  // One entry is added per open, so erasing one is enough to keep the limit: with 8 sessions open,
  // the ninth open drops the entry with the smallest lastUse.
  if (entries_.size() >= kMaxSessions) {
    const auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                         [](const Entry& a, const Entry& b) { return a.lastUse < b.lastUse; });
    // Only the store's reference goes away here. A call that already got the session from find
    // keeps it alive through its own shared_ptr until it finishes.
    entries_.erase(oldest);
  }
  // The counter only grows, so a handle is not given out again after a close or an eviction:
  // closing "manual-1" and opening anew gives "manual-2". A stale handle therefore cannot reach
  // another project's session.
  std::string handle = "manual-" + std::to_string(++opened_);
  // Opening counts as a use and draws on the same counter as find, so lastUse values are distinct
  // and the new entry is the last candidate for eviction.
  entries_.push_back(Entry{handle, std::move(session), ++uses_});
  return handle;
}

// Looks the handle up by linear search, which is enough for so few entries. It writes lastUse, so
// even a lookup needs the lock, and it returns shared ownership because the entry may be evicted
// as soon as the lock is released.
std::shared_ptr<const ManualSessions::Session> ManualSessions::find(std::string_view handle) {
  const std::lock_guard<std::mutex> lock(mutex_);
  for (Entry& e : entries_) {
    if (e.handle == handle) {
      e.lastUse = ++uses_;
      return e.session;
    }
  }
  return nullptr;
}

// Handles are unique, so at most one entry is erased; closing the same handle a second time
// answers false.
bool ManualSessions::close(std::string_view handle) {
  const std::lock_guard<std::mutex> lock(mutex_);
  return std::erase_if(entries_, [&](const Entry& e) { return e.handle == handle; }) > 0;
}

std::size_t ManualSessions::size() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

// ---- operations --------------------------------------------------------------------

namespace {

using json::Array;
using json::Object;
using json::Value;
using operation_request::member;
using operation_request::parseObjectRequest;
using operation_request::take;

// Chooses the language of one call. The fallback is taken whole or not at all: as soon as the
// request has a locale or templates, the language starts from the defaults, so a request with
// templates alone does not inherit the session's locale.
RenderLanguage languageOf(const Value& request, const RenderLanguage& fallback) {
  const Value* locale = request.find("locale");
  const Value* templates = request.find("templates");
  if (locale == nullptr && templates == nullptr) return fallback;
  RenderLanguage language;
  if (locale != nullptr) {
    if (!locale->isString() || !fromText<Locale>(*locale->string())) {
      throw std::runtime_error("locale must be one of the interface languages");
    }
    language.locale = *locale->string();
  }
  operation_request::readTemplates(request, language);
  return language;
}

// Gives each message with its own text and also all texts joined. Two messages reading "A" and "B"
// give "A\nB" as the joined text, with no break at the end.
Value messagesValue(const std::vector<Message>& messages, const RenderLanguage& language) {
  Array list;
  std::string joined;
  for (const Message& m : messages) {
    Value entry = toJson(m);
    // The member is left out rather than set to false for the other messages.
    if (definition(m.id).rendered) entry.asObject().set("rendered", true);
    const std::string text = messageText(m, language);
    entry.asObject().set("text", text);
    list.push_back(std::move(entry));
    if (!joined.empty()) joined += '\n';
    joined += text;
  }
  Object out;
  out.set("messages", std::move(list));
  out.set("text", std::move(joined));
  return out;
}

std::string answer(const Value& value) { return canonicalJson(value); }

// A numeric member of a change: anything but a number counts as not finite,
// as a JavaScript caller's value would.
double numberOrNaN(const Value& v) {
  const double* d = v.number();
  return d != nullptr ? *d : std::numeric_limits<double>::quiet_NaN();
}

// Reads a wished change. A null pointer gives an empty change, and a key that is absent leaves its
// member unset, which means "keep". A key that is present is set even when its value is unusable:
// {"x": 120, "y": "a"} gives x = 120, y = NaN and leaves z unset.
BoxChange changeOf(const Value* value) {
  BoxChange c;
  if (value == nullptr) return c;
  if (!value->isObject()) throw std::runtime_error("change must be an object");
  const std::pair<std::string_view, std::optional<double> BoxChange::*> numbers[] = {
      {"x", &BoxChange::x},         {"y", &BoxChange::y},       {"z", &BoxChange::z},
      {"length", &BoxChange::length}, {"width", &BoxChange::width}, {"height", &BoxChange::height}};
  for (const auto& [key, field] : numbers) {
    if (const Value* v = value->find(key)) c.*field = numberOrNaN(*v);
  }
  if (const Value* v = value->find("cylinderAxis")) {
    // Unlike the numbers, an axis that cannot be read is refused at once, since Axis has no
    // counterpart to NaN.
    const std::optional<Axis> axis = v->isString() ? fromText<Axis>(*v->string()) : std::nullopt;
    if (!axis) throw std::runtime_error("cylinderAxis must be x, y or z");
    c.cylinderAxis = axis;
  }
  if (const Value* v = value->find("orientationCode")) {
    if (!v->isString()) throw std::runtime_error("orientationCode must be a text");
    c.orientationCode = *v->string();
  }
  return c;
}

// Reads through changeOf, then insists that all six numbers are there. Only their presence is
// tested: a text given for x arrives as NaN and passes on to applyManualMove.
ManualBox boxOf(const Value& value) {
  if (!value.isObject()) throw std::runtime_error("box must be an object");
  const BoxChange c = changeOf(&value);
  if (!c.x || !c.y || !c.z || !c.length || !c.width || !c.height) {
    throw std::runtime_error("box must hold x, y, z, length, width and height");
  }
  // The values are matched by position, so this order must follow the order of the members in
  // ManualBox.
  return ManualBox{*c.x, *c.y, *c.z, *c.length, *c.width, *c.height, c.cylinderAxis, c.orientationCode};
}

std::string textMember(const Value& request, std::string_view key) {
  const Value& v = member(request, key);
  if (!v.isString()) throw std::runtime_error(std::string(key) + " must be a text");
  return *v.string();
}

// Reads the vehicle index, 0 when it is absent and optional, the same default as nextUnitDraft
// has. Whether the plan has such a vehicle is not tested here.
std::int64_t vehicleMember(const Value& request, bool required) {
  const Value* v = request.find("vehicle");
  if (v == nullptr) {
    if (required) throw std::runtime_error("request member missing: vehicle");
    return 0;
  }
  const double* d = v->number();
  // Tested before the cast, so a value such as 1.5 is refused instead of being cut to 1.
  if (d == nullptr || !text::isSafeInteger(*d)) throw std::runtime_error("vehicle must be an integer");
  return static_cast<std::int64_t>(*d);
}

Value placementValue(const std::optional<Placement>& p) { return p ? toJson(*p) : Value(); }

// All five members are written in every answer, with null for a missing placement, result or
// error, so a caller can read them without testing for the key.
Value editValue(const ManualEditResult& r, const RenderLanguage& language) {
  Object out;
  out.set("placement", placementValue(r.placement));
  out.set("result", r.result ? toJson(*r.result) : Value());
  out.set("error", r.error.empty() ? Value() : messagesValue(r.error, language));
  out.set("valid", r.valid);
  out.set("changed", r.changed);
  return out;
}

// The inputs of a call: an open session's, or the request's own project and
// plan prepared for this call alone.
class CallInputs {
 public:
  // A handle takes precedence: when one is given, a project or plan in the same request is not
  // read.
  CallInputs(ManualSessions& sessions, const Value& request) {
    if (const Value* handle = request.find("handle")) {
      if (!handle->isString()) throw std::runtime_error("handle must be a text");
      session_ = sessions.find(*handle->string());
      if (session_ == nullptr) {
        throw std::runtime_error("unknown manual edit session: " + *handle->string() +
                                 " (closed, evicted or never opened)");
      }
      // The session's language serves as the fallback, so one call can name another language
      // without changing the session.
      language_ = languageOf(request, session_->language);
      return;
    }
    project_ = std::make_unique<Project>(take(readProject(member(request, "project")), "project"));
    plan_ = std::make_unique<Plan>(take(readPlan(member(request, "plan")), "plan"));
    // Prepared with Use::Once, so the plan is not verified up front and its currency issue is
    // worked out only if asked for; this object serves a single call.
    inputs_ = std::make_unique<ManualEditInputs>(*project_, *plan_);
    language_ = languageOf(request, RenderLanguage{});
  }
  // The constructor either sets session_ or fills inputs_, or it throws, so one of the two is
  // there to be returned.
  const ManualEditInputs& inputs() const { return session_ != nullptr ? session_->inputs : *inputs_; }
  const RenderLanguage& language() const { return language_; }

 private:
  // Holding the session here keeps its inputs valid for the whole call, even if another thread
  // closes or evicts it meanwhile.
  std::shared_ptr<const ManualSessions::Session> session_;
  // inputs_ holds references to the project and plan, so both are on the heap at fixed addresses
  // and are declared before it: members are destroyed in reverse order, and inputs_ goes first.
  std::unique_ptr<Project> project_;
  std::unique_ptr<Plan> plan_;
  std::unique_ptr<ManualEditInputs> inputs_;
  RenderLanguage language_;
};

}  // namespace

std::string manualRoundToStepOperation(std::string_view request_json) {
  const Value request = parseObjectRequest(request_json);
  const Value& value = member(request, "value");
  if (!value.isNumber()) throw std::runtime_error("value must be a number");
  const Value* step = request.find("step");
  // A step that is missing or not a number becomes 1, so 12.4 without a step gives 12; a step of 0
  // or below is left to roundToStep.
  const double s = step != nullptr && step->isNumber() ? *step->number() : 1.0;
  Object out;
  out.set("value", roundToStep(*value.number(), s));
  return answer(out);
}

std::string manualStartManualBuildOperation(std::string_view request_json) {
  const Value request = parseObjectRequest(request_json);
  const Project project = take(readProject(member(request, "project")), "project");
  const RenderLanguage language = languageOf(request, RenderLanguage{});
  const Result<Plan, std::vector<Message>> plan = startManualBuild(project);
  Object out;
  if (plan) {
    out.set("plan", toJson(plan.value()));
  } else {
    out.set("error", messagesValue(plan.error(), language));
  }
  return answer(out);
}

// The placement comes from the request and is not looked up in the plan, so distances can be asked
// for a position that the plan does not hold.
std::string manualUnitClearancesOperation(ManualSessions& sessions, std::string_view request_json) {
  const Value request = parseObjectRequest(request_json);
  const CallInputs call(sessions, request);
  const Placement placement = take(readPlacement(member(request, "placement")), "placement");
  const UnitClearances c = unitClearances(call.inputs().project(), placement);
  Object out;
  out.set("back", c.back);
  out.set("front", c.front);
  out.set("left", c.left);
  out.set("right", c.right);
  out.set("floor", c.floor);
  out.set("ceiling", c.ceiling);
  return answer(out);
}

std::string manualPlanIssueOperation(ManualSessions& sessions, std::string_view request_json) {
  const Value request = parseObjectRequest(request_json);
  const CallInputs call(sessions, request);
  // The reference points into the inputs, which call keeps alive until the answer is written.
  const std::vector<Message>& issue = call.inputs().planIssue();
  Object out;
  out.set("issue", issue.empty() ? Value() : messagesValue(issue, call.language()));
  return answer(out);
}

std::string manualNextUnitDraftOperation(ManualSessions& sessions, std::string_view request_json) {
  const Value request = parseObjectRequest(request_json);
  const CallInputs call(sessions, request);
  // Both vehicle and change may be left out: the draft is then for vehicle 0, with nothing copied
  // over.
  const std::optional<Placement> draft = nextUnitDraft(call.inputs(), textMember(request, "cargoId"),
                                                       vehicleMember(request, false), changeOf(request.find("change")));
  Object out;
  out.set("placement", placementValue(draft));
  return answer(out);
}

// The change is required here, unlike in the draft and placing operations. The new plan is only
// returned: the session keeps its old one, so the next call with the same handle is again checked
// against the plan it was opened with.
std::string manualMoveUnitOperation(ManualSessions& sessions, std::string_view request_json) {
  const Value request = parseObjectRequest(request_json);
  const CallInputs call(sessions, request);
  const ManualEditResult r =
      moveUnit(call.inputs(), textMember(request, "unitId"), changeOf(&member(request, "change")));
  return answer(editValue(r, call.language()));
}

std::string manualPlaceCargoUnitOperation(ManualSessions& sessions, std::string_view request_json) {
  const Value request = parseObjectRequest(request_json);
  const CallInputs call(sessions, request);
  // Placing needs an explicit vehicle, while the change stays optional.
  const ManualEditResult r = placeCargoUnit(call.inputs(), textMember(request, "cargoId"), vehicleMember(request, true),
                                            changeOf(request.find("change")));
  return answer(editValue(r, call.language()));
}

std::string manualRemoveUnitOperation(ManualSessions& sessions, std::string_view request_json) {
  const Value request = parseObjectRequest(request_json);
  const CallInputs call(sessions, request);
  return answer(editValue(removeUnit(call.inputs(), textMember(request, "unitId")), call.language()));
}

std::string manualApplyManualMoveOperation(ManualSessions& sessions, std::string_view request_json) {
  const Value request = parseObjectRequest(request_json);
  const CallInputs call(sessions, request);
  const ManualEditInputs& inputs = call.inputs();
  // The plan edited is the very one the inputs were prepared from, so their index of units fits
  // it.
  const Result<Plan, Message> plan =
      applyManualMove(inputs, inputs.plan(), textMember(request, "unitId"), boxOf(member(request, "box")));
  Object out;
  if (plan) {
    out.set("plan", toJson(plan.value()));
  } else {
    // The single message is wrapped in a list so that errors have the same shape as in the other
    // operations.
    out.set("error", messagesValue({plan.error()}, call.language()));
  }
  return answer(out);
}

std::string manualOpenOperation(ManualSessions& sessions, std::string_view request_json) {
  const Value request = parseObjectRequest(request_json);
  Project project = take(readProject(member(request, "project")), "project");
  Plan plan = take(readPlan(member(request, "plan")), "plan");
  // This language is stored with the session and used by later calls that name none of their own.
  RenderLanguage language = languageOf(request, RenderLanguage{});
  Object out;
  out.set("handle", sessions.open(std::move(project), std::move(plan), std::move(language)));
  return answer(out);
}

std::string manualCloseOperation(ManualSessions& sessions, std::string_view request_json) {
  const Value request = parseObjectRequest(request_json);
  Object out;
  // An unknown handle answers false here instead of throwing as in the other operations, so
  // closing a session that was already evicted does no harm.
  out.set("closed", sessions.close(textMember(request, "handle")));
  return answer(out);
}

}  // namespace qb::engine
