// Waits on state, never on the moment: a check polls what it needs until it
// holds or one overall deadline passes, and a failure names the last value it
// saw. Shared by the Chromium and the WebDriver suites.

// The overall deadline of one wait. Generous, since a test run held to two
// busy cores can stall a page or the program for many seconds; a wait whose
// state holds returns at once, so passing runs do not get slower.
export const DEADLINE_MS = 60_000;

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Waits until `probe` answers something true and returns it; fails naming
// `what` when `limit` ms pass first. `probe` may be asynchronous.
export async function waitUntil(what, probe, limit = DEADLINE_MS) {
  const start = Date.now();
  let last;
  for (;;) {
    last = await probe();
    if (last) return last;
    if (Date.now() - start > limit) throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
    // The step between two probes, never a wait of its own: the deadline above ends it.
    await pause(50);
  }
}

// Waits until `read()` answers `expected` (compared as JSON) and returns it:
// for content computed after its element appears, such as a table's rows.
// Fails as a comparison does, with the last value read.
export async function untilEqual(what, read, expected, limit = DEADLINE_MS) {
  const want = JSON.stringify(expected);
  let last;
  try {
    await waitUntil(what, async () => JSON.stringify((last = await read())) === want, limit);
  } catch {
    throw new Error(`${what}: ${JSON.stringify(last)}, expected ${want}`);
  }
  return last;
}
