// Checks that run inside the page under test.

// Runs in the page: adds an inline script and reports the directive that
// refused it, or "ran" when it ran. (Scripts run by the test driver itself
// are exempt from the page's policy, so eval cannot be probed directly.)
// An inline script runs as it is added, so "ran" is known at once; a refusal
// is reported by its event, and only a page that reports neither waits out
// the fallback, which stays below the drivers' script deadlines.
export function inlineScriptProbe() {
  return new Promise((resolve) => {
    document.addEventListener('securitypolicyviolation', (event) => resolve(event.violatedDirective), { once: true });
    const script = document.createElement('script');
    script.textContent = 'window.__qbInlineRan = true';
    document.head.appendChild(script);
    if (window.__qbInlineRan) resolve('ran');
    setTimeout(() => resolve(window.__qbInlineRan ? 'ran' : 'no violation reported'), 30000);
  });
}
