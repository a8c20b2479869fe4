#!/usr/bin/env bash
# Runs every test suite after `make build`; reports each and fails if any did.
# Usage: tools/test.sh <build-dir>
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$root/${1:-build}" && pwd)"
out="$build/test-output"
mkdir -p "$out"
jobs="$(nproc)"
passed=0
failed=0
failures=()
timings=()
started=$SECONDS

suite() {
  local name="$1"; shift
  local start=$SECONDS
  echo "=== $name"
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    failures+=("$name")
  fi
  timings+=("$(printf '%6d s  %s' $((SECONDS - start)) "$name")")
}

fuzz() {
  # -O1 with line tables only: what libFuzzer advises, and a quicker build of
  # the sanitized engine than the main build's -O2 -g.
  CC=clang CXX=clang++ cmake -S "$root" -B "$build/fuzz" -G Ninja -DQB_BUILD_GTK=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
    -DQB_UI_DIST="$root/ui/dist" >/dev/null || return 1
  local targets
  targets="$(find "$root/engine/tests/fuzz" "$root/native/tests/fuzz" -name '*_fuzz.cpp' 2>/dev/null | xargs -r -n1 basename | sed 's/\.cpp$//')"
  [[ -n "$targets" ]] || { echo "no fuzz targets"; return 0; }
  # shellcheck disable=SC2086
  cmake --build "$build/fuzz" -j "$jobs" --target $targets || return 1
  # Each target runs on one core for its time; as many run at once as there
  # are cores, and each leaves its exit status beside its log.
  local t status=0
  for t in $targets; do
    local bin corpus
    bin="$(find "$build/fuzz" -type f -name "$t" -perm -u+x | head -1)"
    corpus="$build/fuzz/corpus/$t"
    mkdir -p "$corpus"
    local seeds
    seeds="$(find "$root" -path "*/tests/fuzz/corpus/$t" -type d -not -path "$build/*" | head -1)"
    while (( $(jobs -rp | wc -l) >= jobs )); do wait -n; done
    echo "fuzz $t (${QB_FUZZ_SECONDS:-20} s)"
    rm -f "$out/$t.status"
    ( "$bin" -max_total_time="${QB_FUZZ_SECONDS:-20}" -print_final_stats=0 "$corpus" ${seeds:+"$seeds"} \
        >"$out/$t.log" 2>&1
      echo $? >"$out/$t.status" ) &
  done
  wait
  for t in $targets; do
    [[ "$(cat "$out/$t.status" 2>/dev/null)" == 0 ]] || { status=1; echo "fuzz $t failed:"; tail -40 "$out/$t.log"; }
  done
  return $status
}

# Every harness page the browser and host suites load, built by one Vite run;
# a suite whose page is missing here builds its own.
pages() {
  node "$root/ui/e2e/harness/build-pages.mjs" "$build/wasm" "$build/test-pages" || return 1
  export QB_TEST_PAGES="$build/test-pages"
}

# The real program embedding one harness page in place of the interface (see
# tools/test-page-host.sh), driven by the suite.
test_page_host() {
  local name="$1" suite="$2" program
  program="$("$root/tools/test-page-host.sh" "$name" "$build" "$jobs")" || return 1
  xvfb-run -a -s "-screen 0 1400x900x24" node "$root/ui/e2e/$suite" "$program" "$out"
}

# The credential store's own tests need a session bus with a keyring daemon:
# a private bus and a throwaway keyring, unlocked with a password on stdin,
# in a home of their own. The test that locks the keyring runs last. The bus
# starts without a display, so the keyring's unlock prompter can open no
# window (not even on a display this script was started on) and every
# unlock prompt ends as dismissed.
keyring_ctest() {
  local home status
  home="$(mktemp -d)"
  mkdir -m 700 "$home/run"
  env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" dbus-run-session -- bash -c '
    set -e
    eval "$(printf %s qb-test-keyring | gnome-keyring-daemon --unlock --components=secrets)"
    export GNOME_KEYRING_CONTROL
    ctest --test-dir "$1" --output-on-failure --no-tests=error -L secret-service -E LockedCollection
    ctest --test-dir "$1" --output-on-failure --no-tests=error -L secret-service -R LockedCollection' _ "$build/native"
  status=$?
  rm -rf "$home"
  return $status
}

# The real host against the same kind of private keyring, with the bus
# started without a display as above, under Xvfb: the host reaches the bus
# through QB_TEST_SESSION_BUS. The suite gets its arguments (the program by
# default), then the output folder.
# Usage: keyring_host_e2e <suite> [arguments...]
keyring_host_e2e() {
  local home status suite="$1"
  shift
  (( $# )) || set -- "$build/native/quillabrandt"
  home="$(mktemp -d)"
  mkdir -m 700 "$home/run"
  env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" dbus-run-session -- bash -c '
    set -e
    eval "$(printf %s qb-test-keyring | gnome-keyring-daemon --unlock --components=secrets)"
    export GNOME_KEYRING_CONTROL QB_TEST_SESSION_BUS="$DBUS_SESSION_BUS_ADDRESS"
    suite="$1" out="$2"
    shift 2
    xvfb-run -a -s "-screen 0 1400x900x24" node "$suite" "$@" "$out"' _ "$root/ui/e2e/$suite" "$out" "$@"
  status=$?
  rm -rf "$home"
  return $status
}

# The attack and leak suite: the in-process security cases, then the real
# end-to-end program attacked from its own page, a second launch and hostile
# peers, and the leak search over everything it wrote. The ctest half finds
# nothing to run only while native/tests/attacks does not exist; once it
# does, an empty selection is an error.
attack_suite() {
  local status=0
  if [[ -d "$root/native/tests/attacks" ]]; then
    ctest --test-dir "$build/native" -L security --output-on-failure --no-tests=error || status=1
  else
    echo "no security ctests: native/tests/attacks does not exist yet"
  fi
  keyring_host_e2e attack.e2e.mjs "$build/native/quillabrandt-e2e" "$build/native/native/fake_services" || status=1
  return $status
}

suite "engine and host tests (ctest)" ctest --test-dir "$build/native" --output-on-failure -j "$jobs" -LE secret-service
suite "credential store over a private Secret Service (ctest)" keyring_ctest
suite "native versus WebAssembly parity" node "$root/engine/tests/parity/run.mjs" "$build/native/engine/engine_cli" "$build/wasm"
suite "fingerprint against JavaScript (property)" node "$root/engine/tests/parity/fingerprint_property.mjs" "$build/native/engine/engine_cli" "$build/wasm"
suite "fuzz runs" fuzz
suite "set-up script's Node.js, npm and root checks (fake commands)" bash "$root/tools/setup.test.sh"
suite "host areas include each other without cycles" node "$root/tools/host-includes.mjs" "$root/native"
suite "the release program links no test double (nm)" node "$root/tools/no-test-doubles.mjs" "$build/native/quillabrandt" "$root/native"
suite "the test-double check refuses what it must (node --test)" env QB_NATIVE_BUILD="$build/native" node --test "$root/tools/no-test-doubles.test.mjs"
suite "interface catalogues (i18n check)" node "$root/ui/tools/i18n/check.mjs" --engine "$build/engine-messages.json"
suite "interface areas meet only through index.ts (area check)" node "$root/ui/tools/areas/check.mjs"
suite "the area check refuses what it must (node --test)" node --test "$root/ui/tools/areas/check.test.mjs"
suite "interface tests (vitest)" bash -c "cd '$root/ui' && npx vitest run"
suite "harness pages (one Vite build)" pages
suite "built interface in Chromium (playwright)" node "$root/ui/e2e/page.e2e.mjs" "$build/native/native/asset_server" "$out"
suite "start-up with a scripted host in Chromium (playwright)" node "$root/ui/e2e/startup.e2e.mjs" "$build/native/native/asset_server" "$out"
suite "team server page in Chromium (playwright)" node "$root/ui/e2e/team-server.e2e.mjs" "$build/native/native/asset_server" "$out"
suite "about panel and bundled manuals in Chromium (playwright, pdftotext)" node "$root/ui/e2e/about.e2e.mjs" "$build/native/native/asset_server" "$out"
suite "cloud panel, sign-in, two-factor and sign-out in Chromium (playwright, scripted host)" node "$root/ui/e2e/cloud.e2e.mjs" "$build/native/native/asset_server" "$out"
suite "dialog and number field in Chromium (playwright)" node "$root/ui/e2e/ui-context.e2e.mjs" "$out"
suite "3D plan scene in Chromium, WebGL through SwiftShader (playwright)" node "$root/ui/e2e/scene.e2e.mjs" "$out"
suite "direct manipulation and walk-through in Chromium (playwright)" node "$root/ui/e2e/manipulation.e2e.mjs" "$out"
suite "company profile and logo reader in Chromium (playwright)" node "$root/ui/e2e/branding.e2e.mjs" "$out"
suite "packing worker in Chromium (playwright)" node "$root/ui/e2e/engine-worker.e2e.mjs" "$build/native/native/asset_server" "$build/wasm" "$out"
suite "3D editor panel in Chromium (playwright)" node "$root/ui/e2e/editor.e2e.mjs" "$build/wasm" "$out"
suite "plan documents in Chromium (playwright, pdftotext)" node "$root/ui/e2e/documents.e2e.mjs" "$build/wasm" "$out"
suite "cargo tables in Chromium under the release policy (playwright)" node "$root/ui/e2e/cargo-files.e2e.mjs" "$build/wasm" "$out"
suite "documents read for the AI import in Chromium under the release policy (playwright)" node "$root/ui/e2e/import-extract.e2e.mjs" "$build/wasm" "$out"
suite "a file carrying the AI key in Chromium (playwright, scripted host)" node "$root/ui/e2e/secret-codec.e2e.mjs" "$build/wasm" "$out"
suite "planner root in Chromium (playwright)" node "$root/ui/e2e/planner.e2e.mjs" "$build/wasm" "$out"
suite "language switch on the planner page in Chromium (playwright)" node "$root/ui/e2e/languages.e2e.mjs" "$build/wasm" "$out"
suite "pages and dialogs at four window sizes in Chromium, WebGL through SwiftShader (playwright)" node "$root/ui/e2e/layout.e2e.mjs" "$build/wasm" "$out"
suite "where the planner's errors and notices show in Chromium (playwright)" node "$root/ui/e2e/notices.e2e.mjs" "$build/wasm" "$out"
suite "history dialog in Chromium (playwright)" node "$root/ui/e2e/history.e2e.mjs" "$build/wasm" "$out"
suite "export menu in Chromium (playwright, scripted host)" node "$root/ui/e2e/exports.e2e.mjs" "$build/wasm" "$out"
suite "projects, catalogue and help pages in Chromium (playwright)" node "$root/ui/e2e/pages.e2e.mjs" "$build/wasm" "$out"
suite "freight page in Chromium (playwright, scripted host)" node "$root/ui/e2e/freight.e2e.mjs" "$build/wasm" "$out"
suite "cloud team window in Chromium (playwright, scripted host)" node "$root/ui/e2e/cloud-team.e2e.mjs" "$build/wasm" "$out"
suite "equipment tab in Chromium (playwright)" node "$root/ui/e2e/equipment.e2e.mjs" "$build/wasm" "$out"
suite "planner runs in Chromium (playwright)" node "$root/ui/e2e/runs.e2e.mjs" "$build/wasm" "$out"
suite "checks tab in Chromium (playwright)" node "$root/ui/e2e/checks.e2e.mjs" "$build/wasm" "$out"
suite "personal AI panel in Chromium (playwright, scripted model service)" node "$root/ui/e2e/personal-ai.e2e.mjs" "$build/wasm" "$out"
suite "AI import dialog and review in Chromium (playwright, scripted model service)" node "$root/ui/e2e/import-review.e2e.mjs" "$build/wasm" "$out"
suite "plan views in Chromium, WebGL through SwiftShader (playwright)" node "$root/ui/e2e/plan.e2e.mjs" "$build/wasm" "$out"
suite "cargo tab in Chromium (playwright)" node "$root/ui/e2e/cargo.e2e.mjs" "$build/wasm" "$out"
suite "My Space panel over a scripted session in Chromium (playwright)" node "$root/ui/e2e/my-space-panel.e2e.mjs" "$build/wasm" "$out"
suite "real host under xvfb (webdriver)" xvfb-run -a -s "-screen 0 1400x900x24" node "$root/ui/e2e/host.e2e.mjs" "$build/native/quillabrandt" "$out"
suite "start-up with the real host under xvfb (webdriver)" xvfb-run -a -s "-screen 0 1400x900x24" node "$root/ui/e2e/startup-host.e2e.mjs" "$build/native/quillabrandt" "$out"
suite "new user's scenario in the real program under xvfb (webdriver)" xvfb-run -a -s "-screen 0 1400x900x24" node "$root/ui/e2e/newcomer.e2e.mjs" "$build/native/quillabrandt" "$out"
suite "handshake under xvfb (webdriver)" xvfb-run -a -s "-screen 0 1400x900x24" node "$root/ui/e2e/handshake.e2e.mjs" "$build/native/quillabrandt" "$out"
suite "host entry under xvfb (webdriver)" xvfb-run -a -s "-screen 0 1400x900x24" node "$root/ui/e2e/host-entry.e2e.mjs" "$build/native/quillabrandt" "$out"
suite "menu and links under xvfb (webdriver, xdotool)" xvfb-run -a -s "-screen 0 1400x900x24" node "$root/ui/e2e/menu.e2e.mjs" "$build/native/quillabrandt" "$out"
suite "close gate under xvfb (webdriver, xdotool)" xvfb-run -a -s "-screen 0 1400x900x24" node "$root/ui/e2e/close-gate.e2e.mjs" "$build/native/quillabrandt" "$out"
suite "close guard under xvfb (webdriver, xdotool)" xvfb-run -a -s "-screen 0 1400x900x24" node "$root/ui/e2e/close-guard.e2e.mjs" "$build/native/quillabrandt" "$out"
suite "workspace codec in WebKitGTK's Web Crypto under xvfb (webdriver)" xvfb-run -a -s "-screen 0 1400x900x24" node "$root/ui/e2e/workspace-codec.e2e.mjs" "$build/native/quillabrandt" "$out" "$build/wasm"
suite "secret commands on the real host with a keyring under xvfb (webdriver, xdotool)" keyring_host_e2e secret-host.e2e.mjs
suite "setup step under xvfb (webdriver, xdotool)" xvfb-run -a -s "-screen 0 1400x900x24" node "$root/ui/e2e/setup.e2e.mjs" "$build/native/quillabrandt" "$out"
suite "key store of the real host over a private Secret Service under xvfb (webdriver)" keyring_host_e2e keyring-host.e2e.mjs
suite "the imported key notice in the real program over a private Secret Service under xvfb (webdriver)" keyring_host_e2e imported-key-host.e2e.mjs
suite "model service commands of the real host against fakes under xvfb (webdriver)" xvfb-run -a -s "-screen 0 1400x900x24" node "$root/ui/e2e/model-service-host.e2e.mjs" "$build/native/quillabrandt-e2e" "$build/native/quillabrandt" "$build/native/native/fake_services" "$out"
suite "personal AI panel in the real host against the fake model service under xvfb (webdriver)" xvfb-run -a -s "-screen 0 1400x900x24" node "$root/ui/e2e/personal-ai-host.e2e.mjs" "$build/native/quillabrandt-e2e" "$build/native/quillabrandt" "$build/native/native/fake_services" "$out"
suite "AI document import in the real host against the fake model service under xvfb (webdriver)" xvfb-run -a -s "-screen 0 1400x900x24" node "$root/ui/e2e/import-host.e2e.mjs" "$build/native/quillabrandt-e2e" "$build/native/native/fake_services" "$out"
suite "cloud sign-in of the real host against the fake cloud with a keyring under xvfb (webdriver)" keyring_host_e2e cloud-host.e2e.mjs "$build/native/quillabrandt-e2e" "$build/native/quillabrandt" "$build/native/native/fake_services"
suite "cloud panel of the real program against the fake cloud with a keyring under xvfb (webdriver)" keyring_host_e2e cloud-panel-host.e2e.mjs "$build/native/quillabrandt-e2e" "$build/native/quillabrandt" "$build/native/native/fake_services"
suite "automatic project sync of the real program against the fake cloud under xvfb (webdriver)" keyring_host_e2e cloud-sync-host.e2e.mjs "$build/native/quillabrandt-e2e" "$build/native/native/fake_services"
suite "share links of the real program against the fake cloud under xvfb (webdriver)" xvfb-run -a -s "-screen 0 1400x900x24" node "$root/ui/e2e/cloud-shares-host.e2e.mjs" "$build/native/quillabrandt-e2e" "$build/native/native/fake_services" "$out"
suite "main window guard under xvfb (webdriver)" xvfb-run -a -s "-screen 0 1400x900x24" node "$root/ui/e2e/window-guard.e2e.mjs" "$build/native/quillabrandt" "$out"
suite "file open and read under xvfb (webdriver, xdotool, accessibility)" xvfb-run -a -s "-screen 0 1400x900x24" node "$root/ui/e2e/file-open.e2e.mjs" "$build/native/quillabrandt" "$out"
suite "cargo tables in the real host under xvfb (webdriver file upload)" test_page_host cargo-files-harness cargo-files-host.e2e.mjs
suite "documents read for the AI import in the real host under xvfb (webdriver)" test_page_host import-extract-harness import-extract-host.e2e.mjs
suite "file export and save under xvfb (webdriver, xdotool, accessibility)" xvfb-run -a -s "-screen 0 1400x900x24" node "$root/ui/e2e/file-save.e2e.mjs" "$build/native/quillabrandt" "$out"
suite "recovery store on the real host under xvfb (webdriver, kill -9, xdotool, accessibility)" xvfb-run -a -s "-screen 0 1400x900x24" node "$root/ui/e2e/recovery.e2e.mjs" "$build/native/quillabrandt" "$out"
suite "workspace file and recovery ports on the real host under xvfb (webdriver, xdotool, accessibility)" xvfb-run -a -s "-screen 0 1400x900x24" node "$root/ui/e2e/workspace-ports.e2e.mjs" "$build/native/quillabrandt" "$out" "$build/wasm"
suite "workspace session on the real host under xvfb (webdriver, kill -9)" xvfb-run -a -s "-screen 0 1400x900x24" node "$root/ui/e2e/workspace-session.e2e.mjs" "$build/native/quillabrandt" "$out" "$build/wasm"
suite "workspace files of the session on the real host under xvfb (webdriver, xdotool, accessibility)" xvfb-run -a -s "-screen 0 1400x900x24" node "$root/ui/e2e/workspace-files.e2e.mjs" "$build/native/quillabrandt" "$out" "$build/wasm"
suite "My Space in the real program as a new user under xvfb (webdriver, xdotool, accessibility)" xvfb-run -a -s "-screen 0 1400x900x24" node "$root/ui/e2e/my-space.e2e.mjs" "$build/native/quillabrandt" "$out"
suite "the menu's PDF export in the real program under xvfb (webdriver, xdotool, accessibility)" xvfb-run -a -s "-screen 0 1400x900x24" node "$root/ui/e2e/exports-host.e2e.mjs" "$build/native/quillabrandt" "$out"
suite "plan documents in the real host under xvfb (webdriver)" test_page_host documents-harness documents-host.e2e.mjs
suite "attack and leak suite" attack_suite

echo
printf '%s\n' "${timings[@]}"
printf '%6d s  total\n' $((SECONDS - started))
echo "suites: $passed passed, $failed failed"
for f in "${failures[@]}"; do echo "  failed: $f"; done
[[ $failed -eq 0 ]]
