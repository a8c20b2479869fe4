#!/usr/bin/env bash
# The set-up script's Node.js and npm check and its root check, run against
# fake `node`, `npm`, `id` and `sudo` on a PATH that holds nothing else;
# then the check's figures against the engines fields of ui/package-lock.json.
# Usage: tools/setup.test.sh
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
setup="$root/tools/setup.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

report() {
  if [[ -z "$2" ]]; then
    passed=$((passed + 1))
    echo "ok - $1"
  else
    failed=$((failed + 1))
    echo "not ok - $1: $2"
  fi
}

# A folder of fake commands; each NAME=OUTPUT prints OUTPUT, NAME=!STATUS
# exits with STATUS.
fakes() {
  local bin="$work/bin.$RANDOM$RANDOM" spec name body
  mkdir "$bin"
  for spec in "$@"; do
    name="${spec%%=*}" body="${spec#*=}"
    if [[ "$body" == '!'* ]]; then
      printf '#!/bin/bash\nexit %s\n' "${body#!}" >"$bin/$name"
    else
      printf '#!/bin/bash\necho %q\n' "$body" >"$bin/$name"
    fi
    chmod +x "$bin/$name"
  done
  echo "$bin"
}

# Runs a function of the set-up script with only `bin` on PATH; leaves its
# exit status, stdout and stderr in $status, $stdout and $stderr.
in_setup() {
  local bin="$1"
  shift
  # shellcheck source=tools/setup.sh disable=SC2154
  (PATH="$bin"; source "$setup"; "$@"; echo "privileged=${privileged[*]}") >"$work/out" 2>"$work/err"
  status=$?
  stdout="$(<"$work/out")" stderr="$(<"$work/err")"
}

# What a failed check must look like: one line on stderr holding `fragment`
# and naming what to install.
one_line() {
  local fragment="$1"
  (( status != 0 )) || { echo "passed"; return; }
  [[ -z "$stdout" ]] || { echo "printed on stdout: $stdout"; return; }
  [[ "$stderr" != *$'\n'* && "$stderr" == "setup: "* ]] || { echo "not one line: $stderr"; return; }
  [[ "$stderr" == *"$fragment"* ]] || { echo "no \"$fragment\" in: $stderr"; return; }
  [[ "$stderr" == *"install Node.js 20.19+, 22.12+ or 24+ with npm 10.8.2 or newer" ]] || echo "names nothing to install: $stderr"
}

passes() {
  (( status == 0 )) || { echo "failed ($status): $stderr"; return; }
  [[ -z "$stderr" ]] || echo "said: $stderr"
}

# node, npm, expected: "pass" or a fragment of the one line.
check_cases=(
  "-|11.19.1|no Node.js on PATH"
  "v18.20.4|11.19.1|Node.js v18.20.4 ("
  "v20.18.3|11.19.1|Node.js v20.18.3 ("
  "v20.19.0|11.19.1|pass"
  "v21.7.3|11.19.1|Node.js v21.7.3 ("
  "v22.11.0|11.19.1|Node.js v22.11.0 ("
  "v22.12.0|11.19.1|pass"
  "v24.0.0|11.19.1|pass"
  "nonsense|11.19.1|gave no Node.js version"
  "v22.12.0|-|no npm on PATH"
  "v20.19.0|9.2.0|npm 9.2.0 ("
  "v20.19.0|10.8.1|older than 10.8.2"
  "v20.19.0|10.8.2|pass"
  "v20.19.0|10.10.0|pass"
  "v18.20.4|9.2.0|is not one the locked tools run on; npm 9.2.0"
)
for row in "${check_cases[@]}"; do
  IFS='|' read -r node npm expected <<<"$row"
  specs=()
  [[ "$node" == - ]] || specs+=("node=$node")
  [[ "$npm" == - ]] || specs+=("npm=$npm")
  in_setup "$(fakes "${specs[@]}")" check_node
  if [[ "$expected" == pass ]]; then
    report "node $node, npm $npm: the check passes" "$(passes)"
  else
    report "node $node, npm $npm: the check stops with one line" "$(one_line "$expected")"
  fi
done

# id -u, sudo ("-" for none), expected prefix or a fragment of the one line.
privilege_cases=(
  "0|-|privileged="
  "1000|!0|privileged=sudo"
  "1000|-|not root and sudo does not work here"
  "1000|!1|not root and sudo does not work here"
)
for row in "${privilege_cases[@]}"; do
  IFS='|' read -r uid sudo expected <<<"$row"
  specs=("id=$uid")
  [[ "$sudo" == - ]] || specs+=("sudo=$sudo")
  in_setup "$(fakes "${specs[@]}")" use_privilege "some-package"
  name="uid $uid, sudo ${sudo/#!/exiting }"
  if [[ "$expected" == privileged=* ]]; then
    problem="$(passes)"
    [[ -n "$problem" || "$stdout" == "$expected" ]] || problem="ran with '$stdout', not '$expected'"
    report "$name: runs as root with '${expected#privileged=}'" "$problem"
  else
    problem=''
    if (( status == 0 )); then problem="passed"
    elif [[ "$stderr" == *$'\n'* || "$stderr" != "setup: "*"$expected"* || "$stderr" != *some-package* ]]; then problem="said: $stderr"
    fi
    report "$name: stops with one line" "$problem"
  fi
done

# The figures against the lock file: for each version, the check passes
# exactly when every package the lock installs here (optional ones aside)
# accepts it in its engines field.
lock_verdicts="$(node --input-type=module - "$root/ui/package-lock.json" <<'EOF'
import { readFileSync } from 'node:fs';
const lock = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const parts = (text) => text.split('.').filter((p) => p !== '*' && p !== 'x').map(Number);
const compare = (a, b) => { for (let i = 0; i < 3; i++) if ((a[i] ?? 0) !== (b[i] ?? 0)) return (a[i] ?? 0) - (b[i] ?? 0); return 0; };
// The comparator forms the lock uses: *, x.*, x.y, ^x.y.z, >=, >, <=, <.
function accepts(range, version) {
  return range.split('||').some((alternative) => alternative.replace(/([<>=^]+)\s+/g, '$1').trim().split(/\s+/).every((c) => {
    const [, op = '', ref] = c.match(/^([<>=^]*)(.*)$/);
    if (ref === '*' || ref === '') return true;
    const want = parts(ref);
    if (op === '^') return compare(version, want) >= 0 && compare(version, want[0] > 0 ? [want[0] + 1] : [0, (want[1] ?? 0) + 1]) < 0;
    if (op === '>=') return compare(version, want) >= 0;
    if (op === '>') return compare(version, want) > 0;
    if (op === '<=') return compare(version, want) <= 0;
    if (op === '<') return compare(version, want) < 0;
    return want.every((n, i) => version[i] === n);
  }));
}
const samples = { node: ['18.20.4', '20.0.0', '20.18.3', '20.19.0', '20.20.2', '21.7.3', '22.11.0', '22.12.0', '22.13.0', '23.11.0', '24.0.0', '26.1.0'],
  npm: ['9.2.0', '10.8.1', '10.8.2', '10.9.0', '11.19.1'] };
const packages = Object.values(lock.packages).filter((p) => !p.optional && p.engines);
for (const [tool, versions] of Object.entries(samples)) {
  for (const version of versions) {
    const ok = packages.every((p) => typeof p.engines[tool] !== 'string' || accepts(p.engines[tool], parts(version)));
    console.log(`${tool} ${version} ${ok ? 'pass' : 'fail'}`);
  }
}
EOF
)" || { echo "not ok - the lock file's engines fields could not be read"; exit 1; }
while read -r tool version verdict; do
  if [[ "$tool" == node ]]; then
    in_setup "$(fakes "node=v$version" "npm=11.19.1")" check_node
  else
    in_setup "$(fakes "node=v20.19.0" "npm=$version")" check_node
  fi
  got=pass
  (( status == 0 )) || got=fail
  problem=''
  [[ "$got" == "$verdict" ]] || problem="the check says $got, the lock file's engines say $verdict"
  report "$tool $version: the check agrees with the lock file ($verdict)" "$problem"
done <<<"$lock_verdicts"

echo "setup check: $passed passed, $failed failed"
(( failed == 0 ))
