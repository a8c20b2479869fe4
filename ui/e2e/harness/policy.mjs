// The release policy the planner's test pages are served under, so a page
// that needs more than the product allows fails its suite.
export const PLANNER_PAGE_POLICY =
  "default-src 'self'; base-uri 'none'; object-src 'none'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; " +
  "img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self'; worker-src 'self' blob:";

// Fails a test on any security-policy violation: the page's own
// securitypolicyviolation events and the browser's console reports both.
function recordViolations() {
  const seen = [];
  Object.defineProperty(window, '__qbPolicyViolations', { value: seen });
  document.addEventListener('securitypolicyviolation', (event) => {
    seen.push(`${event.violatedDirective} ${event.blockedURI}`);
  });
}

export async function watchPolicy(page) {
  const reported = [];
  page.on('console', (message) => {
    if (/Content Security Policy|Refused to (load|execute|apply|connect|evaluate)/i.test(message.text())) {
      reported.push(message.text());
    }
  });
  await page.addInitScript(recordViolations);
  return async function assertNoViolations() {
    const inPage = await page.evaluate(() => window.__qbPolicyViolations ?? []);
    const all = [...reported, ...inPage];
    if (all.length) throw new Error(`security policy violations:\n${all.join('\n')}`);
  };
}
