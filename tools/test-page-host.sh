#!/usr/bin/env bash
# The real program embedding one harness page in place of the interface: the
# page is placed as a site, packed and linked into quillabrandt_test_page (the
# program's own objects, so nothing recompiles). Prints the program's path.
# Usage: tools/test-page-host.sh <harness page name> <build-dir> [jobs]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
name="$1"
# The build folder may be given absolute (tools/test.sh) or relative to the
# project (the Makefile).
case "$2" in
  /*) build="$(cd "$2" && pwd)" ;;
  *) build="$(cd "$root/$2" && pwd)" ;;
esac
jobs="${3:-$(nproc)}"
page="$build/test-page-host/$name"
rm -rf "$page"
node "$root/ui/e2e/harness/place-page.mjs" "$name" "$build/wasm" "$page" >&2
cmake -S "$root" -B "$build/native" -DQB_TEST_PAGE_DIST="$page" >/dev/null
cmake --build "$build/native" -j "$jobs" --target quillabrandt_test_page >&2
echo "$build/native/quillabrandt_test_page"
