# Entry points: make run · make test · make bench
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# make bench BASELINE=<an older quillabrandt>: the workspace long-task and start benches measure both, before and after.
BASELINE ?=

.PHONY: all setup build engine-wasm ui native run test test-native test-parity test-fuzz test-ui test-page test-host bench clean

all: build

setup:
	@tools/setup.sh

WASM_BUILD = engine/wasm/build.sh $(CURDIR)/$(BUILD)/wasm
# The interface imports the WebAssembly engine, so it is built after it.
UI_BUILD = node ui/tools/i18n/export-engine-messages.mjs $(BUILD)/wasm $(BUILD)/engine-messages.json && \
  node ui/tools/i18n/generate.mjs --engine $(BUILD)/engine-messages.json && \
  cd ui && npm run --silent build
CONFIGURE = cmake -S . -B $(BUILD)/native -G Ninja -DQB_UI_DIST=$(CURDIR)/ui/dist $(CMAKE_FLAGS) >/dev/null

engine-wasm: setup
	@$(WASM_BUILD)

ui: engine-wasm
	@$(UI_BUILD)

# Only the asset table and the programs that embed it need the interface:
# everything else compiles while the engine and the interface are built.
native: setup
	@$(CONFIGURE)
	@( $(WASM_BUILD) && $(UI_BUILD) ) & interface=$$!; \
	  cmake --build $(BUILD)/native -j $(JOBS) --target qb_interface_free; early=$$?; \
	  wait $$interface && [ $$early -eq 0 ]
	@cmake --build $(BUILD)/native -j $(JOBS)

build: native

run: build
	@$(BUILD)/native/quillabrandt

test: build
	@tools/test.sh $(BUILD)

bench: build
	@$(BUILD)/native/engine/engine_bench --benchmark_out=$(BUILD)/engine-bench.json --benchmark_out_format=json
	@NODE_PATH=/usr/share/nodejs node engine/bench/packing_wasm_timing.mjs $(BUILD)/wasm 10 $(BUILD)/engine-bench.json
	@node engine/bench/completion_wasm_timing.mjs $(BUILD)/wasm
	@$(BUILD)/native/native/host_bench
	@xvfb-run -a $(BUILD)/native/native/host_transport_bench
	@cd ui && QB_WASM_DIR=$(CURDIR)/$(BUILD)/wasm npx vitest bench --run
	@node ui/e2e/runs.bench.mjs $(BUILD)/wasm
	@node ui/e2e/checks.bench.mjs $(BUILD)/wasm
	@node ui/e2e/plan.bench.mjs $(BUILD)/wasm
	@node ui/e2e/cargo-form.bench.mjs $(BUILD)/wasm
	@node ui/e2e/dialogue-request.bench.mjs $(BUILD)/wasm
	@node ui/e2e/cloud-copy.bench.mjs $(BUILD)/wasm
	@node ui/e2e/import-matching.bench.mjs $(BUILD)/wasm
	@NODE_PATH=/usr/share/nodejs xvfb-run -a -s "-screen 0 1400x900x24" node ui/e2e/workspace-tasks.bench.mjs $(BUILD)/wasm $(BUILD)/native/quillabrandt $(BASELINE)
	@xvfb-run -a -s "-screen 0 1400x900x24" node ui/e2e/start.bench.mjs $(BUILD)/native/quillabrandt $(BUILD)/native/native/start_floor 5 $(BASELINE)
	@program=$$(tools/test-page-host.sh documents-harness $(BUILD) $(JOBS)) && \
	  xvfb-run -a -s "-screen 0 1400x900x24" node ui/e2e/documents.bench.mjs $$program $(BUILD)/wasm

clean:
	rm -rf $(BUILD) ui/dist
