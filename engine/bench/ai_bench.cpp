// Relocating one unit through the AI proposal applier in plans of 100, 500
// and 2,500 units: the whole request (relocation, steps, verification,
// quality before and after), as the C++ call and through the operation.
// ai_wasm_timing.mjs builds the same plans for the WebAssembly figure.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "ai/proposal.hpp"
#include "analysis/verifier.hpp"
#include "engine/api.hpp"
#include "fixtures.hpp"
#include "records/fingerprint.hpp"
#include "records/json.hpp"
#include "text/json.hpp"

namespace {

using namespace qb::engine;
using namespace qb::engine::bench;

// Rows of 5 cubes of 20 cm in a 40′ high cube, in layers of 45 × 11 filled
// from the closed end, so that the last 3 m before the door stay free. The
// last (top) unit is sent to the door.
AiState plan(int units) {
  Project p = benchProject(highCube40());
  for (int r = 0; r < units / 5; ++r) p.cargo.push_back(boxRow(r, 20, 20, 20, 5, 5.0));
  Plan plan;
  for (int k = 0; k < units; ++k) {
    const int layer = k / 495, inLayer = k % 495;
    plan.placements.push_back(unitOfFives(k, (inLayer / 11) * 20, (inLayer % 11) * 20, layer * 20, 20, 20, 20, k + 1));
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
  const std::string requestText = jsonText(json::Value(std::move(o)));
  for (auto _ : state) benchmark::DoNotOptimize(call("ai.applyProposal", requestText));
}
BENCHMARK(BM_AiRelocateOneOperation)->Arg(100)->Arg(500)->Arg(2500)->Unit(benchmark::kMillisecond);

}  // namespace
