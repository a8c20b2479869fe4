/*
 * Ranks the ways to carry a project's cargo: in the vehicles it already has, or in growing numbers
 * of each selected catalogue body. A run first passes prepare, which checks the input and finds
 * the smallest useful count per preset, then Search::run, which packs the current equipment and
 * after it the presets in turns. Stored candidates are addressed by index, and a variant that
 * fails becomes an error entry instead. Bad input is thrown as FleetSearchRefused, which
 * checkFleetOptions turns into a returned message. The operations at the end wrap the same
 * functions in JSON.
 */
#include "search/fleet.hpp"

#include <algorithm>
#include <exception>
#include <limits>
#include <utility>

#include "catalog/catalog.hpp"
#include "records/fingerprint.hpp"
#include "packing/packing.hpp"
#include "records/json.hpp"
#include "text/text.hpp"
#include "analysis/validation.hpp"
#include "analysis/verifier.hpp"
#include "operation_request.hpp"

namespace qb::engine {
namespace {

using json::Array;
using json::Object;
using json::Value;

// How a message leaves as text: rendered ones in English (workers carry only English).
std::string textOf(const Message& message) {
  return definition(message.id).rendered ? renderEnglish(message) : renderSource(message);
}

[[noreturn]] void refuse(MessageId id) { throw FleetSearchRefused(Message{id, {}}); }

// The ceiling through the floor of the negated value: 2.3 gives -(-3) = 3.
double ceilExact(double x) { return -text::floorExact(-x); }

// Three decimals, as Math.round(x * 1000) / 1000 gives them.
double roundThousandths(double x) { return text::jsRound(x * 1000) / 1000; }

// Sums of unitVolume are divided by this value, both for the vehicle count and for the fill, so
// the two must stay on the same scale.
double bodyVolume(const Equipment& body) { return body.length * body.width * body.height / 1000000; }

bool isCatalogPresetId(std::string_view id) {
  const auto ids = transportPresetIds();
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Gives an address inside the catalogue's own list, so it relies on that list outliving the call;
// prepare copies the body before changing it.
const Equipment* presetBody(std::string_view id) {
  for (const Equipment& body : transportPresets()) {
    if (body.preset == id) return &body;
  }
  return nullptr;
}

double centsToAmount(std::int64_t cents) { return static_cast<double>(cents) / 100; }

// A pointer rather than a number, so that a rate of 0 stays distinct from no rate at all. It holds
// only while the rates are left unchanged.
const std::int64_t* findRate(const FleetRates& rates, std::string_view key) {
  for (const auto& [k, cents] : rates) {
    if (k == key) return &cents;
  }
  return nullptr;
}

// ---- option check ------------------------------------------------------------------

std::vector<std::string> checkedPresetIds(const Value* value) {
  const Array* ids = value != nullptr ? value->array() : nullptr;
  const auto limit = static_cast<std::size_t>(kFleetConfiguration.maxSelectedPresets);
  // A missing member, a value that is not a list, an empty list and one longer than the limit all
  // get the same message.
  if (ids == nullptr || ids->empty() || ids->size() > limit) refuse(MessageId::FleetCheckPresets);
  std::vector<std::string> out;
  for (const Value& id : *ids) {
    const std::string* s = id.string();
    // A repeated id is refused, not dropped. The null test must come first, because the two tests
    // after it read the text.
    if (s == nullptr || !isCatalogPresetId(*s) || std::find(out.begin(), out.end(), *s) != out.end()) {
      refuse(MessageId::FleetCheckPresets);
    }
    out.push_back(*s);
  }
  return out;
}

std::int64_t checkedMaxVehicles(const Value* value) {
  const double* n = value != nullptr ? value->number() : nullptr;
  // Rules out fractions before the cast below, so 2.5 is refused instead of becoming 2; 0 and 11
  // fall outside the range.
  if (n == nullptr || !text::isSafeInteger(*n) || *n < 1 || *n > static_cast<double>(kFleetConfiguration.maxVehicles)) {
    refuse(MessageId::FleetCheckMaxVehicles);
  }
  return static_cast<std::int64_t>(*n);
}

const std::string* textMember(const Value& options, std::string_view key) {
  const Value* v = options.find(key);
  return v != nullptr ? v->string() : nullptr;
}

// The selected preset ids and the keys of the project's current vehicles.
std::vector<std::string> allowedRateKeys(const std::vector<std::string>& presetIds, const Project& project) {
  // The ids stay in front and each vehicle key is added once, so three equal custom bodies add a
  // single key.
  std::vector<std::string> keys = presetIds;
  for (std::int64_t i = 0; i < vehicleCount(project); ++i) {
    std::string key = fleetVehicleKey(containerAt(project, static_cast<std::size_t>(i)));
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(std::move(key));
  }
  return keys;
}

// Whole cents of a rate amount, or nothing when it is not a non-negative
// amount of whole cents within the rate limit.
std::optional<std::int64_t> rateCents(const Value& amount) {
  const double* a = amount.number();
  if (a == nullptr || !text::isFinite(*a) || *a < 0) return std::nullopt;
  // Decimal amounts are rarely exact in binary, hence the tolerance below: 19.99 * 100 gives
  // 1998.9999999999998, which rounds to 1999 and passes, while 12.345 gives 1234.5, half a cent
  // from its rounded value, and is refused.
  const double cents = *a * 100;
  const double rounded = text::jsRound(cents);
  const double diff = rounded - cents;
  if (!text::isSafeInteger(rounded) || rounded > static_cast<double>(kFleetConfiguration.maxUnitRateCents) ||
      !((diff < 0 ? -diff : diff) < 1e-7)) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(rounded);
}

FleetRates checkedRates(const Value* value, const std::vector<std::string>& allowed) {
  const Object* rates = value != nullptr ? value->object() : nullptr;
  // The rates must be an object under either objective, but it may be empty here; checkedOptions
  // refuses an empty one only when ranking by cost.
  if (rates == nullptr) refuse(MessageId::FleetCheckRates);
  FleetRates out;
  for (const auto& [key, amount] : *rates) {
    // Reserved names never reach the interface's plain objects.
    if (text::isReservedName(key) || std::find(allowed.begin(), allowed.end(), key) == allowed.end()) {
      refuse(MessageId::FleetCheckRates);
    }
    const std::optional<std::int64_t> cents = rateCents(amount);
    if (!cents) refuse(MessageId::FleetCheckRates);
    out.emplace_back(key, *cents);
  }
  return out;
}

// The order of the checks decides which message the caller sees when several rules are broken. The
// preset ids also have to come first because they are part of the keys a rate may use.
FleetSearchOptions checkedOptions(const Value& options, const Project& project) {
  FleetSearchOptions out;
  out.presetIds = checkedPresetIds(options.find("presetIds"));
  out.maxVehicles = checkedMaxVehicles(options.find("maxVehicles"));
  const std::string* objective = textMember(options, "objective");
  const std::string* currency = textMember(options, "currency");
  const std::string* rateDate = textMember(options, "rateDate");
  const std::optional<FleetObjective> kind = objective != nullptr ? fromText<FleetObjective>(*objective) : std::nullopt;
  // Objective, currency and rate date share one message, whichever of them is wrong.
  if (!kind || currency == nullptr || (*currency != "EUR" && *currency != "USD") || rateDate == nullptr ||
      !text::isCalendarDate(*rateDate)) {
    refuse(MessageId::FleetCheckObjective);
  }
  out.objective = *kind;
  out.currency = *currency;
  out.rateDate = *rateDate;
  out.rates = checkedRates(options.find("rates"), allowedRateKeys(out.presetIds, project));
  // One rate is enough to rank by cost. Variants with a vehicle that has no rate are still packed
  // and come after the priced ones that are equally complete.
  if (out.objective == FleetObjective::Cost && out.rates.empty()) refuse(MessageId::FleetEnterRate);
  return out;
}

struct Budget {
  std::int64_t attempts = 0;
  double timeMs = 0;
};

// Starts from the configured limits and lets the hooks only lower them; a larger value is refused,
// not cut down to the limit.
Budget checkedBudget(const FleetHooks& hooks) {
  Budget budget{kFleetConfiguration.maxAttempts, static_cast<double>(kFleetConfiguration.maxTimeMs)};
  if (hooks.maxAttempts) {
    const double a = *hooks.maxAttempts;
    if (!text::isSafeInteger(a) || a < 1 || a > static_cast<double>(kFleetConfiguration.maxAttempts)) {
      refuse(MessageId::FleetInvalidBudget);
    }
    budget.attempts = static_cast<std::int64_t>(a);
  }
  if (hooks.maxTimeMs) {
    const double t = *hooks.maxTimeMs;
    // Unlike the attempts, the time may be a fraction of a millisecond, but zero is refused.
    if (!text::isFinite(t) || !(t > 0) || t > static_cast<double>(kFleetConfiguration.maxTimeMs)) {
      refuse(MessageId::FleetInvalidBudget);
    }
    budget.timeMs = t;
  }
  return budget;
}

// ---- the search ---------------------------------------------------------------------

struct PresetState {
  std::string id;
  Equipment body;
  // The vehicle count to try next; run raises it as it takes a count, so a failed count is not
  // tried again.
  std::int64_t next = 1;
  // Set when the preset cannot start, when a count placed everything, or when the counts are used
  // up.
  bool done = false;
  std::optional<std::size_t> best;  // index into the evaluated candidates
};

// What the checks and the first counts give before anything is packed.
struct SearchSetup {
  FleetSearchOptions options;
  Budget budget;
  std::vector<PresetState> presets;
  // Filled first by prepare and then by evaluate, so presets that could not start are listed
  // before failed packings.
  std::vector<FleetError> errors;
  // Starts at 1 for the current equipment, which is packed as well.
  std::int64_t total = 1;
};

// Also serves fleetProgressTotal, so it must stay free of packing. The configuration is checked
// before the project, and the project before the options, whose rate keys are read from the
// project's vehicles.
SearchSetup prepare(const Project& project, const json::Value& options, const FleetHooks& hooks) {
  if (const auto failure = checkFleetConfiguration(kFleetConfiguration)) throw FleetSearchRefused(*failure);
  const std::vector<Message> invalid = validateProject(project);
  if (!invalid.empty()) throw FleetSearchRefused(invalid.front());
  if (project.cargo.empty()) refuse(MessageId::FleetAddCargo);
  SearchSetup setup;
  setup.options = checkedOptions(options, project);
  setup.budget = checkedBudget(hooks);

  double volume = 0, mass = 0;
  for (const CargoItem& row : project.cargo) {
    volume += unitVolume(row) * static_cast<double>(row.quantity);
    mass += knownMass(row) * static_cast<double>(row.quantity);
  }
  // Container numbers count from zero, so a unit pinned in container 2 needs at least three
  // vehicles.
  std::int64_t pinned = 1;
  if (project.fixedPlacements) {
    for (const Placement& p : *project.fixedPlacements) pinned = std::max(pinned, p.container + 1);
  }
  // The largest gap found in the project is given to every preset body, so that no preset is
  // packed with less clearance than the current vehicles and looks better for that reason alone.
  double gap = project.equipment.gap;
  for (std::int64_t i = 0; i < vehicleCount(project); ++i) {
    gap = std::max(gap, containerAt(project, static_cast<std::size_t>(i)).gap);
  }

  const std::int64_t maxVehicles = setup.options.maxVehicles;
  for (const std::string& id : setup.options.presetIds) {
    PresetState preset;
    preset.id = id;
    preset.body = *presetBody(id);  // the option check admitted only catalogue ids
    preset.body.gap = gap;
    // The small deduction absorbs rounding noise: a ratio of 2.00000000001 still means 2 vehicles,
    // while 2.1 means 3.
    const double byVolume = ceilExact(volume / bodyVolume(preset.body) - 1e-10);
    // The payload gets a slack of 0.001, so a mass of 24000.0005 still counts as one vehicle with
    // a payload of 24000.
    const double byMass = ceilExact(mass / (preset.body.payload + 0.001) - 1e-10);
    // These are lower bounds only: a smaller count cannot work, but the one found here may still
    // leave cargo unplaced, and run then goes on to larger counts.
    const double first = std::max({static_cast<double>(pinned), 1.0, byVolume, byMass});
    // Compared as doubles before the cast, so a huge ratio cannot overflow the integer. The preset
    // is still added to the list, already done, and run passes over it.
    if (first > static_cast<double>(maxVehicles)) {
      preset.done = true;
      const MessageId reason =
          pinned > maxVehicles ? MessageId::FleetPinnedNeedMoreVehicles : MessageId::FleetCapacityInsufficient;
      setup.errors.push_back({id, maxVehicles, renderSource(Message{reason, {}})});
    } else {
      preset.next = static_cast<std::int64_t>(first);
      // Counts from the first to the last one allowed, both included: starting at 3 with a limit
      // of 10 adds 8. The search may need fewer, since a preset stops once everything is placed.
      setup.total += maxVehicles - preset.next + 1;
    }
    setup.presets.push_back(std::move(preset));
  }
  return setup;
}

// Holds what can differ between the variants of one search; the cargo is the same in all of them
// and is left out. The preset id is left out too, so a catalogue body that matches the current
// vehicles in these values is recognised as the same. The cost is included, so equal bodies with
// different rates stay apart.
Value signatureOf(const Project& project, const std::optional<std::int64_t>& cents) {
  Array vehicles;
  for (std::int64_t i = 0; i < vehicleCount(project); ++i) {
    const Equipment& b = containerAt(project, static_cast<std::size_t>(i));
    Array v{Value(b.length), Value(b.width),   Value(b.height), Value(b.doorWidth),
            Value(b.doorHeight), Value(b.payload), Value(b.gap)};
    // An absent limit takes its place as null, so that later values do not shift position and make
    // different bodies look alike.
    v.push_back(b.floorPressureLimit ? Value(*b.floorPressureLimit) : Value());
    v.push_back(b.axles ? toJson(*b.axles) : Value());
    v.push_back(b.containerBalance ? toJson(*b.containerBalance) : Value());
    vehicles.emplace_back(std::move(v));
  }
  Array signature{Value(std::move(vehicles)), Value(toText(project.strategy))};
  signature.push_back(cents ? Value(centsToAmount(*cents)) : Value());
  return signature;
}

double fillOf(const Project& project, const Plan& plan) {
  // Each placement stands for one unit of its cargo row. Placed units of 30 in bodies of 60
  // together give 50; without capacity the fill is 0, not a division by zero.
  double placed = 0;
  for (const Placement& p : plan.placements) {
    for (const CargoItem& row : project.cargo) {
      if (row.id == p.cargoId) {
        placed += unitVolume(row);
        break;
      }
    }
  }
  double capacity = 0;
  for (std::int64_t i = 0; i < vehicleCount(project); ++i) {
    capacity += bodyVolume(containerAt(project, static_cast<std::size_t>(i)));
  }
  return capacity > 0 ? placed / capacity * 100 : 0;
}

// Holds the state of a single search. run moves the errors and options out at its end, so an
// object serves for one run only.
class Search {
 public:
  Search(SearchSetup setup, const FleetHooks& hooks) : setup_(std::move(setup)), hooks_(hooks) {}

  // The candidate of a variant (an index into candidates_), or nothing when it failed.
  std::optional<std::size_t> evaluate(Project variant, std::string id, bool current) {
    const std::optional<std::int64_t> cents = fleetTransportCents(variant, setup_.options.rates);
    std::string signature = canonicalJson(signatureOf(variant, cents));
    // A variant met before gives its earlier result without a new attempt, progress call or error
    // entry. This also covers earlier failures, which return nothing again.
    for (const auto& [seen, candidate] : seen_) {
      if (seen == signature) return candidate;
    }
    ++attempts_;
    // Called outside the try block, so an exception from the callback ends the search instead of
    // being listed as a packing failure.
    if (hooks_.progress) hooks_.progress({attempts_, setup_.total});
    const std::int64_t count = vehicleCount(variant);
    std::optional<std::size_t> result;
    std::string failure;
    try {
      PackOptions pack;
      pack.clock = hooks_.now;
      Plan plan = packProject(variant, pack);
      // Only a plan that passes the verifier becomes a candidate; a rejected one is listed as an
      // error and never ranked.
      if (verifyPlan(variant, plan)) {
        FleetCandidate c;
        c.id = std::move(id);
        c.vehicleCount = count;
        c.placed = static_cast<std::int64_t>(plan.placements.size());
        c.unplaced = static_cast<std::int64_t>(plan.unplaced.size());
        c.fill = fillOf(variant, plan);
        c.transportCents = cents;
        c.current = current;
        // The variant is given away only after fillOf has read it, and only on this path, because
        // the error entry below still needs its preset.
        c.project = std::move(variant);
        c.plan = std::move(plan);
        candidates_.push_back(std::move(c));
        result = candidates_.size() - 1;
      } else {
        failure = renderSource(Message{MessageId::FleetRejectedByCheck, {}});
      }
    } catch (const std::exception& error) {
      failure = error.what();
    } catch (...) {
      // What was thrown carries no text here; the empty reason is replaced by a general one below.
      failure.clear();
    }
    if (!result) {
      if (failure.empty()) failure = renderSource(Message{MessageId::FleetCouldNotCheck, {}});
      const std::string presetId = current ? std::string("current") : variant.equipment.preset;
      setup_.errors.push_back({presetId, count, std::move(failure)});
    }
    seen_.emplace_back(std::move(signature), result);
    return result;
  }

  // `started`: the clock's reading when the search began, before its checks.
  FleetSearchResult run(const Project& project, double started) {
    // Without a clock the elapsed time stays 0, so only the attempts limit the search.
    const auto elapsed = [&] { return hooks_.now ? hooks_.now() - started : 0.0; };
    // Runs before any look at the budget, so the current equipment is tried even with a budget of
    // one attempt. The presets then get no turn and the result is marked as limited if one was
    // still open.
    const std::optional<std::size_t> current = evaluate(project, "current", true);
    bool limited = false;
    const std::int64_t maxVehicles = setup_.options.maxVehicles;
    const auto open = [&] {
      return std::any_of(setup_.presets.begin(), setup_.presets.end(), [](const PresetState& p) { return !p.done; });
    };
    // Each round gives every open preset one count, which spreads a short budget over all of them.
    // With A starting at 1 and B at 3 the order is A-1, B-3, A-2, B-4.
    while (!limited && open()) {
      for (PresetState& preset : setup_.presets) {
        if (preset.done) continue;
        // Looked at between packings only, so one that has started is not stopped here and the
        // duration can exceed the time budget.
        if (attempts_ >= setup_.budget.attempts || elapsed() >= setup_.budget.timeMs) {
          limited = true;
          break;
        }
        const std::int64_t n = preset.next++;
        // The copy keeps the cargo, the pinned units and the strategy; only the vehicles are
        // replaced.
        Project variant = project;
        variant.equipment = preset.body;
        variant.equipment.count = n;
        // The list below holds one entry per vehicle, so each entry must count as one; the total
        // of n stands in the variant's equipment.
        Equipment single = preset.body;
        single.count = 1;
        variant.containers = std::vector<Equipment>(static_cast<std::size_t>(n), single);
        const std::optional<std::size_t> found = evaluate(std::move(variant), preset.id + "-" + std::to_string(n), false);
        if (found) {
          const FleetCandidate& c = candidates_[*found];
          // evaluate can return the current equipment's candidate when the signatures match. It is
          // not taken as the preset's best, since it would then appear twice in the result.
          if (!c.current && (!preset.best || compareFleetCandidates(c, candidates_[*preset.best], setup_.options.objective) < 0)) {
            preset.best = found;
          }
          // More vehicles of this body would only add empty space. A match with the current
          // equipment ends the preset as well.
          if (c.unplaced == 0) preset.done = true;
        }
        if (preset.next > maxVehicles) preset.done = true;
      }
    }

    std::vector<FleetCandidate> kept;
    if (current) kept.push_back(candidates_[*current]);
    for (const PresetState& preset : setup_.presets) {
      if (preset.best) kept.push_back(candidates_[*preset.best]);
    }
    const FleetObjective objective = setup_.options.objective;
    std::stable_sort(kept.begin(), kept.end(), [&](const FleetCandidate& a, const FleetCandidate& b) {
      // Only the current equipment can exceed the limit, as presets stop at it. It is kept for
      // comparison but goes last, even if it places everything.
      const bool aOver = a.vehicleCount > maxVehicles, bOver = b.vehicleCount > maxVehicles;
      if (aOver != bOver) return bOver;
      return compareFleetCandidates(a, b, objective) < 0;
    });
    // The configuration rules leave room for every preset plus the current equipment, so this cut
    // only matters if those rules change.
    if (kept.size() > static_cast<std::size_t>(kFleetConfiguration.maxCandidates)) {
      kept.resize(static_cast<std::size_t>(kFleetConfiguration.maxCandidates));
    }
    for (FleetCandidate& c : kept) {
      // Incomplete candidates and one above the vehicle limit are never marked, and one above the
      // limit cannot keep others from being marked.
      if (c.vehicleCount > maxVehicles || c.unplaced > 0) continue;
      c.pareto = std::none_of(kept.begin(), kept.end(), [&](const FleetCandidate& other) {
        return &other != &c && other.vehicleCount <= maxVehicles && fleetCandidateBeats(other, c);
      });
    }

    FleetSearchResult result;
    result.fingerprint = planFingerprint(project);
    result.candidates = std::move(kept);
    result.attempts = attempts_;
    result.duration = std::max(0.0, elapsed());
    result.limited = limited;
    result.errors = std::move(setup_.errors);
    result.options = std::move(setup_.options);
    return result;
  }

 private:
  SearchSetup setup_;
  // Held by reference, so the hooks must outlive the search.
  const FleetHooks& hooks_;
  std::int64_t attempts_ = 0;
  // Grows during the search and may move its elements, which is why the presets and seen_ keep
  // indices and not pointers.
  std::vector<FleetCandidate> candidates_;
  // Signatures in the order met, with what each gave; a handful per search.
  std::vector<std::pair<std::string, std::optional<std::size_t>>> seen_;
};

// ---- operations ---------------------------------------------------------------------

std::string written(const Value& value) {
  std::string out;
  json::writeTo(out, value, json::Layout::Canonical);
  return out;
}

Project requestProject(const Value& request) {
  const Value& value = operation_request::member(request, "project");
  ReadResult<Project> project = readProject(value);
  if (project) return std::move(project).value();
  // The reader has refused the value, so the validation is run on the raw JSON to find a message
  // that says why; the general one is used when it finds nothing.
  const std::vector<Message> messages = validateProject(value);
  throw FleetSearchRefused(messages.empty() ? Message{MessageId::InvalidProjectFormat, {}} : messages.front());
}

// The JSON form of the budget hooks: numbers, or the budget message.
FleetHooks requestHooks(const Value& request) {
  // What is not a number reads as NaN, which the budget check refuses in its turn.
  constexpr double kMalformed = std::numeric_limits<double>::quiet_NaN();
  FleetHooks hooks;
  const Value* given = request.find("hooks");
  if (given == nullptr) return hooks;
  // Hooks that are present but not an object, null included, are marked through one malformed
  // number. The refusal then comes from checkedBudget, after the project and options have been
  // checked.
  if (!given->isObject()) {
    hooks.maxAttempts = kMalformed;
    return hooks;
  }
  // An absent key leaves the default in force, while a key holding null or text is refused later.
  const auto budget = [&](std::string_view key) -> std::optional<double> {
    const Value* v = given->find(key);
    if (v == nullptr) return std::nullopt;
    return v->isNumber() ? v->asNumber() : kMalformed;
  };
  hooks.maxAttempts = budget("maxAttempts");
  hooks.maxTimeMs = budget("maxTimeMs");
  return hooks;
}

}  // namespace

// The base class is built before the member, so the text is taken from the message before it is
// moved away.
FleetSearchRefused::FleetSearchRefused(Message message) : std::runtime_error(textOf(message)), message_(std::move(message)) {}

std::optional<Message> checkFleetConfiguration(const FleetConfiguration& configuration) {
  if (fleetConfigurationConsistent(configuration)) return std::nullopt;
  return Message{MessageId::FleetInvalidConfiguration, {}};
}

// A catalogue id wins over the dimensions. For other bodies, sizes that agree to three decimals
// share a key: 600.0004 and 600 both give 600. The gap is not part of the key, so changing it does
// not lose the rate.
std::string fleetVehicleKey(const Equipment& body) {
  if (isCatalogPresetId(body.preset)) return body.preset;
  const auto n = [](double x) { return json::numberToString(roundThousandths(x)); };
  return "body:v1:" + n(body.length) + "x" + n(body.width) + "x" + n(body.height) + "/" + n(body.doorWidth) + "x" +
         n(body.doorHeight) + "/" + n(body.payload);
}

FleetComparison toFleetComparison(const FleetSearchOptions& options) {
  FleetComparison out;
  out.presetIds = options.presetIds;
  out.maxVehicles = options.maxVehicles;
  out.objective = options.objective;
  for (const auto& [key, cents] : options.rates) out.rates.emplace_back(key, centsToAmount(cents));
  out.currency = options.currency;
  out.rateDate = options.rateDate;
  return out;
}

json::Value toJson(const FleetSearchOptions& options) { return toJson(toFleetComparison(options)); }

// Only refusals become a returned message; other exceptions pass through. The project itself is
// not validated here.
Result<FleetSearchOptions, Message> checkFleetOptions(const json::Value& options, const Project& project) {
  try {
    return checkedOptions(options, project);
  } catch (const FleetSearchRefused& refused) {
    return refused.message();
  }
}

FleetComparison mergeFleetRates(const std::optional<FleetComparison>& previous, const FleetComparison& run,
                                std::span<const std::string> runKeys) {
  constexpr std::size_t kMaxRates = 64;  // the stored settings' limit
  FleetComparison out = run;
  // Amounts in another currency or from another date cannot stand beside the new ones, so the
  // earlier rates are dropped as a whole.
  if (!previous || previous->currency != run.currency || previous->rateDate != run.rateDate) return out;
  for (const auto& rate : previous->rates) {
    if (out.rates.size() >= kMaxRates) break;
    const std::string& key = rate.first;
    if (text::isReservedName(key)) continue;
    // A key that belonged to the run but has no rate in it was left without one, so its earlier
    // rate must not come back.
    if (std::find(runKeys.begin(), runKeys.end(), key) != runKeys.end()) continue;
    // The list being built is searched, so a key repeated in the earlier settings is added only
    // once, with its first amount.
    const bool present = std::any_of(out.rates.begin(), out.rates.end(), [&](const auto& r) { return r.first == key; });
    if (!present) out.rates.push_back(rate);
  }
  return out;
}

std::optional<std::int64_t> fleetTransportCents(const Project& project, const FleetRates& rates) {
  std::int64_t sum = 0;
  for (std::int64_t i = 0; i < vehicleCount(project); ++i) {
    const std::int64_t* cents = findRate(rates, fleetVehicleKey(containerAt(project, static_cast<std::size_t>(i))));
    // One vehicle without a rate makes the whole cost unknown, because a partial sum would look
    // cheaper than it is.
    if (cents == nullptr) return std::nullopt;
    sum += *cents;
  }
  return sum;
}

// Fewer unplaced units come first under both objectives. Cost and vehicle count then change
// places: two vehicles for 100000 cents rank before one for 120000 under Cost and after it under
// Units.
int compareFleetCandidates(const FleetCandidate& a, const FleetCandidate& b, FleetObjective objective) {
  const auto order = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
  // Known cost first, then the lower one.
  const auto byCost = [&]() -> int {
    if (a.transportCents.has_value() != b.transportCents.has_value()) return a.transportCents ? -1 : 1;
    return a.transportCents ? order(*a.transportCents, *b.transportCents) : 0;
  };
  if (const int c = order(a.unplaced > 0, b.unplaced > 0)) return c;
  if (const int c = order(a.unplaced, b.unplaced)) return c;
  if (objective == FleetObjective::Cost) {
    if (const int c = byCost()) return c;
  }
  if (const int c = order(a.vehicleCount, b.vehicleCount)) return c;
  if (objective == FleetObjective::Units) {
    if (const int c = byCost()) return c;
  }
  // The arguments are swapped so that the higher fill comes first.
  if (const int c = order(b.fill, a.fill)) return c;
  // Negated because false sorts before true; on a tie the current equipment goes ahead of a
  // preset.
  if (const int c = order(!a.current, !b.current)) return c;
  return text::compareUtf16(a.id, b.id) < 0 ? -1 : (text::compareUtf16(a.id, b.id) > 0 ? 1 : 0);
}

// Equal candidates do not beat each other, so both can be marked. One vehicle for 120000 cents and
// two for 100000 do not beat each other either, as each is better on one count.
bool fleetCandidateBeats(const FleetCandidate& a, const FleetCandidate& b) {
  constexpr double kFillTolerance = 1e-7;
  if (a.unplaced > 0 || b.unplaced > 0 || a.vehicleCount > b.vehicleCount || b.fill - a.fill > kFillTolerance) {
    return false;
  }
  const bool fewer = a.vehicleCount < b.vehicleCount;
  const bool fuller = a.fill - b.fill > kFillTolerance;
  // A known and an unknown cost cannot be compared, so neither side wins. When both are unknown,
  // only vehicle count and fill decide.
  if (a.transportCents.has_value() != b.transportCents.has_value()) return false;
  if (!a.transportCents) return fewer || fuller;
  return *a.transportCents <= *b.transportCents && (fewer || *a.transportCents < *b.transportCents || fuller);
}

FleetSearchResult searchFleet(const Project& project, const json::Value& options, const FleetHooks& hooks) {
  // Read before prepare, so the time spent on the checks counts against the time budget.
  const double started = hooks.now ? hooks.now() : 0;
  return Search(prepare(project, options, hooks), hooks).run(project, started);
}

std::int64_t fleetProgressTotal(const Project& project, const json::Value& options, const FleetHooks& hooks) {
  return prepare(project, options, hooks).total;
}

json::Value toJson(const FleetCandidate& c) {
  Object o;
  o.set("id", c.id);
  o.set("project", toJson(c.project));
  o.set("plan", toJson(c.plan));
  o.set("vehicleCount", c.vehicleCount);
  o.set("placed", c.placed);
  o.set("unplaced", c.unplaced);
  o.set("fill", c.fill);
  // An unknown cost leaves as null, which keeps it apart from a cost of 0.
  o.set("transportCost", c.transportCents ? Value(centsToAmount(*c.transportCents)) : Value());
  o.set("current", c.current);
  o.set("pareto", c.pareto);
  return o;
}

json::Value toJson(const FleetSearchResult& r) {
  Object o;
  o.set("fingerprint", r.fingerprint);
  Array candidates;
  for (const FleetCandidate& c : r.candidates) candidates.push_back(toJson(c));
  o.set("candidates", std::move(candidates));
  o.set("attempts", r.attempts);
  o.set("duration", r.duration);
  o.set("limited", r.limited);
  Array errors;
  for (const FleetError& e : r.errors) {
    Object error;
    error.set("presetId", e.presetId);
    error.set("count", e.count);
    error.set("reason", e.reason);
    errors.emplace_back(std::move(error));
  }
  o.set("errors", std::move(errors));
  o.set("options", toJson(r.options));
  return o;
}

std::string fleetSearchOperation(std::string_view request_json, const Progress& progress) {
  const Value request = operation_request::parseObjectRequest(request_json);
  const Project project = requestProject(request);
  FleetHooks hooks = requestHooks(request);
  // The clock comes from here and not from the request, and it is what makes the time budget take
  // effect.
  hooks.now = steadyClock();
  // Only the attempt count is passed on; the matching total comes from
  // fleetProgressTotalOperation. Capturing by reference is enough because the search ends before
  // this function returns.
  if (progress) hooks.progress = [&progress](const FleetSearchProgress& p) { progress(p.attempts); };
  return written(toJson(searchFleet(project, operation_request::member(request, "options"), hooks)));
}

std::string fleetProgressTotalOperation(std::string_view request_json) {
  const Value request = operation_request::parseObjectRequest(request_json);
  const Project project = requestProject(request);
  // No clock is set, since nothing is packed, but a malformed budget is refused just as in the
  // search itself.
  const FleetHooks hooks = requestHooks(request);
  Object out;
  out.set("total", fleetProgressTotal(project, operation_request::member(request, "options"), hooks));
  return written(out);
}

std::string fleetVehicleKeyOperation(std::string_view request_json) {
  const Value request = operation_request::parseObjectRequest(request_json);
  const Equipment body = operation_request::take(readEquipment(operation_request::member(request, "body")), "body");
  Object out;
  out.set("key", fleetVehicleKey(body));
  return written(out);
}

std::string fleetMergeRatesOperation(std::string_view request_json) {
  const Value request = operation_request::parseObjectRequest(request_json);
  std::optional<FleetComparison> previous;
  // An absent member and null both mean that there are no earlier settings.
  if (const Value* p = request.find("previous"); p != nullptr && !p->isNull()) {
    previous = operation_request::take(readFleetComparison(*p), "previous");
  }
  const FleetComparison run = operation_request::take(readFleetComparison(operation_request::member(request, "options")), "options");
  const Value& keysValue = operation_request::member(request, "keys");
  const Array* keyList = keysValue.array();
  if (keyList == nullptr) throw std::runtime_error("keys must be a list of texts");
  std::vector<std::string> keys;
  for (const Value& k : *keyList) {
    if (!k.isString()) throw std::runtime_error("keys must be a list of texts");
    keys.push_back(k.asString());
  }
  Object out;
  out.set("settings", toJson(mergeFleetRates(previous, run, keys)));
  return written(out);
}

}  // namespace qb::engine
