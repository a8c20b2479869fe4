// Debian's Chromium through playwright-core, and a small runner: each check
// gets a fresh context (its own storage) and fails on a policy violation.
import { chromium } from 'playwright-core';
import { watchPolicy } from './policy.mjs';
import { installToastRecorder } from './toasts.mjs';
import { DEADLINE_MS } from './wait.mjs';

export function launchChromium() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    timeout: DEADLINE_MS,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
           '--disable-sync', '--no-first-run', '--disable-quic'],
  });
}

// QB_E2E_CPU_SLOWDOWN=N runs each check's page N times slower than the
// machine allows, so a check that reads before the state it needs shows up
// on a fast, idle machine too.
const SLOWDOWN = Number(process.env.QB_E2E_CPU_SLOWDOWN ?? 1);
async function slowDown(page) {
  if (!(SLOWDOWN > 1)) return;
  const session = await page.context().newCDPSession(page);
  await session.send('Emulation.setCPUThrottlingRate', { rate: SLOWDOWN });
}

export class BrowserChecks {
  constructor(suite, browser) {
    this.suite = suite;
    this.browser = browser;
    this.results = [];
  }

  // body(page) runs against a fresh page whose policy is watched and whose
  // toasts are recorded; `prepare` installs init scripts (a fake host) before
  // the page loads. Every wait and action without a deadline of its own gets
  // the shared one.
  async check(name, prepare, body) {
    const context = await this.browser.newContext();
    context.setDefaultTimeout(DEADLINE_MS);
    try {
      const page = await context.newPage();
      await slowDown(page);
      const assertNoViolations = await watchPolicy(page);
      await installToastRecorder(page);
      await prepare(page);
      await body(page);
      await assertNoViolations();
      this.results.push(true);
      console.log(`ok - ${name}`);
    } catch (error) {
      this.results.push(false);
      console.log(`not ok - ${name}: ${error.message}`);
    } finally {
      await context.close();
    }
  }

  fail(name, error) {
    this.results.push(false);
    console.log(`not ok - ${name}: ${error.message}`);
  }

  finish() {
    const failed = this.results.filter((ok) => !ok).length;
    console.log(`${this.suite}: ${this.results.length - failed} passed, ${failed} failed`);
    return failed === 0;
  }
}
