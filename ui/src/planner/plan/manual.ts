// The page's one manual edit model: every view of the planner that edits by
// hand shares it, so only one engine session is open at a time.
import { ManualEditor, type PlanningEngine } from '../../engine';

const editors = new WeakMap<PlanningEngine, ManualEditor>();

export function manualEditorFor(engine: PlanningEngine): ManualEditor {
  let editor = editors.get(engine);
  if (!editor) {
    editor = new ManualEditor(engine);
    editors.set(engine, editor);
  }
  return editor;
}
