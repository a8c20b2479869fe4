// Relocating one unit through the AI proposal applier in plans of 100, 500
// and 2,500 units: the whole request (relocation, steps, verification,
// quality before and after), as the C++ call and through the operation.
// ai_wasm_timing.mjs builds the same plans for the WebAssembly figure.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "ai/proposal.hpp"
#include "engine/api.hpp"
#include "records/fingerprint.hpp"
#include "text/json.hpp"
#include "records/json.hpp"
#include "analysis/verifier.hpp"

namespace {

using namespace qb::engine;

// Rows of 5 cubes of 20 cm in a 40′ high cube, in layers of 45 × 11 filled
// from the closed end, so that the last 3 m before the door stay free. The
// last (top) unit is sent to the door.
AiState plan(int units) {
  Project p;
  p.id = "bench";
  p.name = "Bench";
  p.updatedAt = "2026-01-01T00:00:00.000Z";
  p.equipment.preset = "40hc";
  p.equipment.name = "40′ High Cube";
  p.equipment.length = 1203;
  p.equipment.width = 235;
  p.equipment.height = 269;
  p.equipment.doorWidth = 234;
  p.equipment.doorHeight = 258;
  p.equipment.payload = 28500;
  for (int r = 0; r < units / 5; ++r) {
    CargoItem row;
    row.id = "row-" + std::to_string(r);
    row.name = "Box " + std::to_string(r);
    row.length = row.width = row.height = 20;
    row.quantity = 5;
    row.weight = 5.0;
    row.color = "#e7a35d";
    row.upright = row.stackable = true;
    p.cargo.push_back(row);
  }
  Plan plan;
  for (int k = 0; k < units; ++k) {
    Placement u;
    u.cargoId = "row-" + std::to_string(k / 5);
    u.instance = k % 5 + 1;
    u.unitId = unitIdOf(u.cargoId, u.instance);
    const int layer = k / 495, inLayer = k % 495;
    u.x = (inLayer / 11) * 20;
    u.y = (inLayer % 11) * 20;
    u.z = layer * 20;
    u.length = u.width = u.height = 20;
    u.step = k + 1;
    plan.placements.push_back(u);
  }
  plan.fingerprint = planFingerprint(p);
  plan.floorFirst = true;
  return AiState{p, plan};
}

AiApplyRequest request(int units) {
  const AiState s = plan(units);
  AiRelocateAction move;
  move.unitIds = {s.plan.placements.back().unitId};
  move.zone = AiZone::Door;
  AssistantReply reply;
  reply.kind = AiReplyKind::Proposal;
  reply.reply = "Move it to the door.";
  reply.actions = {move};
  return AiApplyRequest{s, reply, s, std::nullopt};
}

void BM_AiRelocateOne(benchmark::State& state) {
  const AiApplyRequest r = request(static_cast<int>(state.range(0)));
  if (!verifyPlan(r.draft.project, r.draft.plan)) {
    state.SkipWithError("the bench plan does not verify");
    return;
  }
  for (auto _ : state) {
    auto result = applyAiProposal(r);
    if (!result) {
      state.SkipWithError("the relocation was refused");
      return;
    }
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_AiRelocateOne)->Arg(100)->Arg(500)->Arg(2500)->Unit(benchmark::kMillisecond);

void BM_AiRelocateOneOperation(benchmark::State& state) {
  const AiApplyRequest r = request(static_cast<int>(state.range(0)));
  json::Object accepted;
  accepted.set("project", toJson(r.accepted.project));
  accepted.set("plan", toJson(r.accepted.plan));
  json::Object o;
  o.set("project", toJson(r.draft.project));
  o.set("plan", toJson(r.draft.plan));
  o.set("accepted", std::move(accepted));
  o.set("output", toJson(r.output));
  const std::string text = json::write(json::Value(std::move(o))).value();
  for (auto _ : state) benchmark::DoNotOptimize(call("ai.applyProposal", text));
}
BENCHMARK(BM_AiRelocateOneOperation)->Arg(100)->Arg(500)->Arg(2500)->Unit(benchmark::kMillisecond);

}  // namespace
