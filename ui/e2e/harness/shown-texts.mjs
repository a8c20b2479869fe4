// Every text the user can see on the planner's page, in document order: the
// visible text of each element, what a select and a text field show, and the
// names and tooltips (aria-label, title, placeholder, alt) of visible elements.
// A clock time reads as "hh:mm", so two pages read at different minutes compare.

/** The shown texts of the application shell (sidebar, top bar, page). */
export function planShownTexts(page, root = '[data-testid="app-shell"]') {
  return page.evaluate((selector) => {
    const shell = document.querySelector(selector);
    if (!shell) throw new Error(`no ${selector}`);
    const texts = [];
    const push = (text) => {
      const clean = (text ?? '').replace(/\s+/g, ' ').trim().replace(/\b\d{1,2}:\d{2}\b/g, 'hh:mm');
      if (clean !== '') texts.push(clean);
    };
    const shown = (element) => element.checkVisibility({ checkOpacity: false, checkVisibilityCSS: true });
    const walk = (element) => {
      if (!shown(element)) return;
      for (const name of ['aria-label', 'title', 'placeholder', 'alt']) push(element.getAttribute(name));
      if (element instanceof HTMLSelectElement) {
        push(element.selectedOptions[0]?.textContent);
        return;
      }
      if (element instanceof HTMLInputElement && !['checkbox', 'radio', 'range', 'hidden', 'color'].includes(element.type)) push(element.value);
      if (element instanceof HTMLTextAreaElement) push(element.value);
      for (const child of element.childNodes) {
        if (child.nodeType === Node.TEXT_NODE) push(child.textContent);
        else if (child.nodeType === Node.ELEMENT_NODE) walk(child);
      }
    };
    walk(shell);
    return texts;
  }, root);
}
