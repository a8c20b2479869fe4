// Checks that run inside the page under test.

// Runs in the page: adds an inline script and reports the directive that
// refused it, or "ran" when it ran. (Scripts run by the test driver itself
// are exempt from the page's policy, so eval cannot be probed directly.)
export function inlineScriptProbe() {
  return new Promise((resolve) => {
    document.addEventListener('securitypolicyviolation', (event) => resolve(event.violatedDirective), { once: true });
    const script = document.createElement('script');
    script.textContent = 'window.__qbInlineRan = true';
    document.head.appendChild(script);
    setTimeout(() => resolve(window.__qbInlineRan ? 'ran' : 'no violation reported'), 2000);
  });
}
