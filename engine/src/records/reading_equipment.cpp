// Strict reading of bodies with their axle models, tractors and balance profiles from JSON values.
#include "records/reading.hpp"

namespace qb::engine {
namespace reading {

constexpr std::string_view kTractorKeys[] = {"wheelbase",  "kingpinFromFrontAxle", "frontUnladen", "rearUnladen",
                                             "frontLimit", "rearLimit",            "grossLimit",   "combinationLimit"};

// Each member must be present yet may be null, so a value that is not known is written as null;
// leaving the key out is an issue.
std::optional<TractorModel> readTractor(Reader& r, const Value& v) {
  const std::size_t mark = r.mark();
  Fields f(r, v, kTractorKeys);
  TractorModel t;
  f.req("wheelbase", t.wheelbase, orNull(number(aboveUpTo(0, 100000))));
  // The one tractor member that may be negative; the wheelbase above must be greater than 0.
  f.req("kingpinFromFrontAxle", t.kingpinFromFrontAxle, orNull(number(between(-100000, 100000))));
  f.req("frontUnladen", t.frontUnladen, orNull(number(between(0, 1000000))));
  f.req("rearUnladen", t.rearUnladen, orNull(number(between(0, 1000000))));
  // The limits exclude 0 while the unladen weights above accept it: a limit of 0 is a Range issue,
  // and a missing limit is written as null.
  f.req("frontLimit", t.frontLimit, orNull(number(aboveUpTo(0, 1000000))));
  f.req("rearLimit", t.rearLimit, orNull(number(aboveUpTo(0, 1000000))));
  f.req("grossLimit", t.grossLimit, orNull(number(aboveUpTo(0, 1000000))));
  f.req("combinationLimit", t.combinationLimit, orNull(number(aboveUpTo(0, 1000000))));
  return finish(r, mark, std::move(t));
}

constexpr std::string_view kAxleKeys[] = {"kind",       "frontSupportX", "rearSupportX", "tareCenterX", "tareWeight",
                                          "frontLimit", "rearLimit",     "grossLimit",   "tractor"};

std::optional<AxleModel> readAxleModelIn(Reader& r, const Value& v) {
  const std::size_t mark = r.mark();
  Fields f(r, v, kAxleKeys);
  AxleModel a;
  // A mark of its own for kind lets the tractor rule further down tell a kind that was read from
  // one left at its default.
  const std::size_t kindMark = r.mark();
  f.req("kind", a.kind, choice<AxleKind>);
  // The lookup covers a value that is not an object: req then reports nothing for the absent key,
  // so the mark alone would look clean.
  const bool kindKnown = r.cleanSince(kindMark) && f.get("kind") != nullptr;
  // Spans exactly the two support reads. Another read placed between this line and supportsRead
  // would let its issues switch off the order check.
  const std::size_t supportMark = r.mark();
  f.req("frontSupportX", a.frontSupportX, orNull(number(between(-100000, 100000))));
  f.req("rearSupportX", a.rearSupportX, orNull(number(between(-100000, 100000))));
  const bool supportsRead = r.cleanSince(supportMark);
  f.req("tareCenterX", a.tareCenterX, orNull(number(between(-100000, 100000))));
  f.req("tareWeight", a.tareWeight, orNull(number(between(0, 1000000))));
  f.req("frontLimit", a.frontLimit, orNull(number(aboveUpTo(0, 1000000))));
  f.req("rearLimit", a.rearLimit, orNull(number(aboveUpTo(0, 1000000))));
  f.req("grossLimit", a.grossLimit, orNull(number(aboveUpTo(0, 1000000))));
  f.opt("tractor", a.tractor, readTractor);
  // Runs when both supports were read and neither is null. With the front at 1000, a rear of
  // 1000.0005 is refused because the gap is 0.0005, while 1000.5 passes.
  if (supportsRead && a.frontSupportX && a.rearSupportX && !(*a.rearSupportX - *a.frontSupportX > 0.001)) {
    const auto scope = r.member("rearSupportX");
    r.add(IssueCode::SupportOrder, "expected the rear support more than 0.001 behind the front support");
  }
  // Tests that the key is there, not that a.tractor was filled, so a tractor that failed its own
  // read is still reported for the wrong kind. With an unreadable kind the rule is skipped, since
  // a.kind would be a default.
  if (kindKnown && f.get("tractor") != nullptr && a.kind != AxleKind::Semitrailer) {
    const auto scope = r.member("tractor");
    r.add(IssueCode::TractorKind, "tractor parameters apply only to semitrailers");
  }
  return finish(r, mark, std::move(a));
}

// Uses the keys of readPoint under other rules: each coordinate may be null on its own, and a
// number must lie between 0 and 1000000.
std::optional<NullablePoint3> readTareCenter(Reader& r, const Value& v) {
  const std::size_t mark = r.mark();
  Fields f(r, v, kPointKeys);
  NullablePoint3 p;
  f.req("x", p.x, orNull(number(between(0, 1000000))));
  f.req("y", p.y, orNull(number(between(0, 1000000))));
  f.req("z", p.z, orNull(number(between(0, 1000000))));
  return finish(r, mark, std::move(p));
}

constexpr std::string_view kBalanceLimitKeys[] = {"longitudinalOffsetPercent", "transverseOffsetPercent",
                                                  "verticalCenterPercent", "halfMassPercent"};

std::optional<BalanceLimits> readBalanceLimits(Reader& r, const Value& v) {
  const std::size_t mark = r.mark();
  Fields f(r, v, kBalanceLimitKeys);
  BalanceLimits l;
  f.req("longitudinalOffsetPercent", l.longitudinalOffsetPercent, orNull(number(between(0, 50))));
  f.req("transverseOffsetPercent", l.transverseOffsetPercent, orNull(number(between(0, 50))));
  f.req("verticalCenterPercent", l.verticalCenterPercent, orNull(number(between(0, 100))));
  // Starts at 50 where the other three start at 0, so 49.9 is refused and 50 passes.
  f.req("halfMassPercent", l.halfMassPercent, orNull(number(between(50, 100))));
  return finish(r, mark, std::move(l));
}

// The table below without reference and limits, which this profile does not declare.
constexpr std::string_view kCtuBalanceKeys[] = {"version", "tareWeight", "tareCenter", "profile"};
constexpr std::string_view kCustomBalanceKeys[] = {"version", "tareWeight", "tareCenter",
                                                   "profile", "reference",  "limits"};

std::optional<ContainerBalanceProfile> readBalanceProfileIn(Reader& r, const Value& v) {
  const std::size_t mark = r.mark();
  // The profile chooses the members; an unknown profile is checked against
  // the larger set so that only the profile itself is reported.
  const Value* profile = v.find("profile");
  // Looked up by hand because Fields needs its key table before it can read any member.
  const std::string* profileText = profile != nullptr ? profile->string() : nullptr;
  // fromText gives an empty optional for an unknown text, and that never equals a kind. A missing,
  // non-text or unknown profile thus ends up as false and takes the larger set.
  const bool ctu = profileText != nullptr && fromText<BalanceProfileKind>(*profileText) == BalanceProfileKind::Ctu2014;
  Fields f = ctu ? Fields(r, v, kCtuBalanceKeys) : Fields(r, v, kCustomBalanceKeys);
  ContainerBalanceProfile p;
  std::int64_t ignored = 0;
  f.req("version", ignored, version(1));
  f.req("tareWeight", p.tareWeight, orNull(number(between(0, 1000000))));
  f.req("tareCenter", p.tareCenter, readTareCenter);
  // Reads the profile again, this time to store it and to report a missing or unknown one; the
  // lookup above reports nothing.
  f.req("profile", p.profile, choice<BalanceProfileKind>);
  // Must follow the flag that chose the table. Under the smaller table both keys are undeclared,
  // and req would report them missing.
  if (!ctu) {
    f.req("reference", p.reference, textOf(securingText(500)));
    f.req("limits", p.limits, readBalanceLimits);
  }
  return finish(r, mark, std::move(p));
}

constexpr std::string_view kEquipmentKeys[] = {"preset",  "name",  "length", "width", "height",
                                               "doorWidth", "doorHeight", "payload", "count", "gap",
                                               "floorPressureLimit", "axles", "containerBalance"};

std::optional<Equipment> readEquipmentIn(Reader& r, const Value& v) {
  const std::size_t mark = r.mark();
  Fields f(r, v, kEquipmentKeys);
  Equipment e;
  // The preset is free text of up to 200 units and may be empty; it is not checked against a list
  // of names.
  f.req("preset", e.preset, textOf({0, 200, kPlain}));
  f.req("name", e.name, textOf(kLongText));
  f.req("length", e.length, number());
  f.req("width", e.width, number());
  f.req("height", e.height, number());
  f.req("doorWidth", e.doorWidth, number());
  f.req("doorHeight", e.doorHeight, number());
  f.req("payload", e.payload, number());
  f.req("count", e.count, integer());
  f.req("gap", e.gap, number());
  f.opt("floorPressureLimit", e.floorPressureLimit, number());
  // An optional member still has to be correct when present: an issue in axles or containerBalance
  // refuses the whole equipment, with a path such as axles.tractor.wheelbase.
  f.opt("axles", e.axles, readAxleModelIn);
  f.opt("containerBalance", e.containerBalance, readBalanceProfileIn);
  return finish(r, mark, std::move(e));
}

}  // namespace reading

using reading::run;

ReadResult<Equipment> readEquipment(const json::Value& v) { return run<Equipment>(reading::readEquipmentIn, v); }
// The same reader serves as a member of equipment and on its own, and just the path differs: a
// wrong kind is filed as kind here and as axles.kind there.
ReadResult<AxleModel> readAxleModel(const json::Value& v) { return run<AxleModel>(reading::readAxleModelIn, v); }
ReadResult<ContainerBalanceProfile> readContainerBalanceProfile(const json::Value& v) {
  return run<ContainerBalanceProfile>(reading::readBalanceProfileIn, v);
}

}  // namespace qb::engine
