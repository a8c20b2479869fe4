// Drives the GTK file chooser the real host shows (GTK_USE_PORTAL=0, so it
// is GTK's own dialog in the host's process) under Xvfb, for open and save
// dialogs alike. Keys reach it as real input through xdotool; what it shows
// (its filter, the files it lists, the text in its entry, a replace
// question) is read back from the accessibility tree, so every step waits
// on what the dialog shows, with a deadline.
//
// Usage:
//   const bus = startAccessibilityBus();   // before the host starts
//   ... withHostSession(...) ...
//   const chooser = await GtkChooser.waitOpen();
//   await chooser.showHome();               // lists the home folder
//   await chooser.choose('/tmp/x/PLAN.QUILLABRANDT');
//   bus.stop();
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { DEADLINE_MS, waitUntil } from './harness/wait.mjs';

// The system's interpreter: it has the GObject bindings and the
// accessibility library (python3-gi, gir1.2-atspi-2.0).
const python = '/usr/bin/python3';

// A session bus of the test's own that can start the accessibility bus and
// nothing else, so no keyring, settings or portal service is started for a
// test. The host reaches it through QB_TEST_SESSION_BUS (host-session.mjs).
export function startAccessibilityBus() {
  const root = mkdtempSync(path.join(os.tmpdir(), 'qb-a11y-bus-'));
  const services = path.join(root, 'services');
  mkdirSync(services);
  writeFileSync(
    path.join(services, 'org.a11y.Bus.service'),
    '[D-BUS Service]\nName=org.a11y.Bus\nExec=/usr/libexec/at-spi-bus-launcher\n',
  );
  const config = path.join(root, 'bus.conf');
  writeFileSync(
    config,
    `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=${root}</listen>
  <auth>EXTERNAL</auth>
  <servicedir>${services}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`,
  );
  const output = execFileSync('dbus-daemon', [`--config-file=${config}`, '--fork', '--print-address=1', '--print-pid=1'], {
    encoding: 'utf8',
  }).split('\n');
  const [address, pid] = output;
  process.env.QB_TEST_SESSION_BUS = address;
  // GTK's own dialog rather than a portal's, which would live in another process.
  process.env.GTK_USE_PORTAL = '0';
  return {
    address,
    stop() {
      try {
        process.kill(Number(pid));
      } catch {
        // already gone
      }
      delete process.env.QB_TEST_SESSION_BUS;
      rmSync(root, { recursive: true, force: true });
    },
  };
}

// What the file chooser on screen shows, as JSON: the first showing file
// chooser dialog of any program on the bus, or {"open": false}.
const stateScript = `
import json, gi
gi.require_version('Atspi', '2.0')
from gi.repository import Atspi

def find(node, keep, out, depth=0):
    if node is None or depth > 60:
        return
    try:
        if keep(node):
            out.append(node)
        count = node.get_child_count()
    except Exception:
        return
    for i in range(count):
        find(node.get_child_at_index(i), keep, out, depth + 1)

def showing(node):
    return node.get_state_set().contains(Atspi.StateType.SHOWING)

def text(node):
    return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))

state = {'open': False}
desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(i)
    if app is None:
        continue
    try:
        windows = [app.get_child_at_index(j) for j in range(app.get_child_count())]
    except Exception:
        continue
    dialogs = [w for w in windows if w is not None and w.get_role() == Atspi.Role.FILE_CHOOSER and showing(w)]
    if not dialogs:
        continue
    dialog = dialogs[0]
    state = {'open': True, 'pid': app.get_process_id(), 'title': dialog.get_name()}
    combos = []
    find(dialog, lambda n: n.get_role() == Atspi.Role.COMBO_BOX and showing(n), combos)
    state['filter'] = combos[0].get_name() if combos else None
    tables = []
    find(dialog, lambda n: n.get_role() == Atspi.Role.TABLE and n.get_name() == 'Files', tables)
    files = []
    if tables:
        # A row's name cell holds the icon (no name), then the name.
        for k in range(tables[0].get_child_count()):
            cell = tables[0].get_child_at_index(k)
            if cell is not None and cell.get_child_count() >= 2 and not cell.get_child_at_index(0).get_name():
                files.append(cell.get_child_at_index(1).get_name())
    state['files'] = files
    entries = []
    find(dialog, lambda n: n.get_role() == Atspi.Role.TEXT and showing(n), entries)
    state['entry'] = text(entries[0]) if entries else None
    state['entryFocused'] = bool(entries) and entries[0].get_state_set().contains(Atspi.StateType.FOCUSED)
    # The question before replacing a file is a window of its own.
    questions = [w for w in windows if w is not None and w.get_role() in (Atspi.Role.ALERT, Atspi.Role.DIALOG) and showing(w)]
    labels = []
    for q in questions:
        find(q, lambda n: n.get_role() == Atspi.Role.LABEL and bool(n.get_name()), labels)
    state['question'] = ' '.join(l.get_name() for l in labels) if questions else None
    break
print(json.dumps(state))
`;

// The state, or null when it could not be read this time (the tree changes
// while it is read, or the accessibility bus is still starting): the waits
// below then look again until their deadline.
let lastReadError = '';
export function chooserState() {
  const run = spawnSync(python, ['-c', stateScript], {
    encoding: 'utf8',
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: process.env.QB_TEST_SESSION_BUS ?? '' },
  });
  if (run.status === 0) return JSON.parse(run.stdout);
  lastReadError = run.stderr.trim().split('\n').pop();
  return null;
}

// The first state that passes `test`, within `limit` ms.
async function waitForState(what, test, limit) {
  lastReadError = '';
  try {
    return await waitUntil(what, () => {
      const now = chooserState();
      return now !== null && test(now) && now;
    }, limit);
  } catch (error) {
    throw new Error(lastReadError ? `${error.message}; the last failed read: ${lastReadError}` : error.message);
  }
}

// Keys go to the X server as real input (XTEST), to the focused window.
function press(...keys) {
  execFileSync('xdotool', ['key', '--clearmodifiers', ...keys]);
}

// The X windows of a process on screen.
function visibleWindows(pid) {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid)], { encoding: 'utf8' })
      .split('\n')
      .filter(Boolean);
  } catch {
    return [];
  }
}

function windowName(id) {
  try {
    return execFileSync('xdotool', ['getwindowname', id], { encoding: 'utf8' }).replace(/\n$/, '');
  } catch {
    return null;
  }
}

export class GtkChooser {
  constructor(state, window) {
    this.pid = state.pid;
    this.window = window;
    this.last = state;
  }

  // The chooser once it shows, within `limit` ms.
  static async waitOpen(limit = DEADLINE_MS) {
    const state = await waitForState('the file chooser', (s) => s.open, limit);
    const window = await waitUntil('the file chooser window', () => {
      const ids = visibleWindows(state.pid).filter((id) => windowName(id) === state.title);
      return ids.length > 0 && ids[ids.length - 1];
    }, limit);
    return new GtkChooser(state, window);
  }

  state() {
    this.last = chooserState() ?? this.last;
    return this.last;
  }

  async until(what, test, limit = DEADLINE_MS) {
    this.last = await waitForState(what, test, limit);
    return this.last;
  }

  focus() {
    execFileSync('xdotool', ['windowfocus', '--sync', this.window]);
  }

  // Shows the home folder (Alt+Home) and waits until it lists `expected`.
  async showHome(expected) {
    this.focus();
    press('alt+Home');
    return this.until(`the home folder listing ${expected}`, (s) => s.files.includes(expected));
  }

  // Types a whole path and accepts it: in the location entry of an open
  // dialog (Ctrl+L), over the name of a save dialog. Waits until the entry
  // holds exactly the path, so no key is lost or completed away, then
  // presses Return. An open dialog closes; a save dialog closes or asks
  // whether to replace the file (see answerReplace).
  async choose(target) {
    this.focus();
    if (!this.state().entryFocused) {
      press('ctrl+l');
      await this.until('the location entry', (s) => s.entryFocused);
    }
    // Whatever the entry holds (a suggested name) is typed over.
    press('ctrl+a');
    execFileSync('xdotool', ['type', '--clearmodifiers', '--delay', '15', target]);
    const typed = await this.until(`the entry to hold ${target}`, (s) => s.entry?.startsWith(target));
    if (typed.entry !== target) {
      // GTK completed the name of another file that starts with it; the
      // completion is selected, so Delete drops it.
      press('Delete');
      await this.until(`the entry to hold ${target}`, (s) => s.entry === target);
    }
    press('Return');
    return this.until('the dialog to close or ask', (s) => !s.open || s.question);
  }

  // Escape in the file list: the dialog closes without a choice.
  async cancel() {
    this.focus();
    if (this.state().entryFocused) {
      // The first Escape only leaves the entry.
      press('Escape');
      await this.until('the entry to lose focus', (s) => !s.open || !s.entryFocused);
    }
    press('Escape');
    return this.until('the dialog to close', (s) => !s.open);
  }

  // Answers the question whether to replace an existing file: Replace
  // (Return, its default) or Cancel (Escape, back in the chooser).
  async answerReplace(replace) {
    await this.until('the replace question', (s) => s.question);
    const ids = visibleWindows(this.pid).filter((id) => id !== this.window && windowName(id) !== 'Quillabrandt');
    if (ids.length) execFileSync('xdotool', ['windowfocus', '--sync', ids[ids.length - 1]]);
    press(replace ? 'Return' : 'Escape');
    return replace
      ? this.until('the dialog to close', (s) => !s.open)
      : this.until('the question to go', (s) => s.open && !s.question);
  }

  // The screen as the X server shows it, into `file` (imagemagick).
  static screenshot(file) {
    execFileSync('import', ['-window', 'root', file]);
  }
}
