// The real program's window under Xvfb, seen from outside as a window
// manager and a shell see it: its X window ids, a close request
// (WM_DELETE_WINDOW, as the close button sends it), and its exit code.
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { DEADLINE_MS, waitUntil } from './harness/wait.mjs';

// Kept here for the suites that import it with the window helpers.
export { waitUntil };

// WebKitWebDriver starts the program itself, so a wrapper in its place
// records the exit code into the file named by QB_EXIT_FILE at start.
export function exitRecordingWrapper(binary, prefix) {
  const work = mkdtempSync(path.join(os.tmpdir(), prefix));
  const wrapper = path.join(work, 'quillabrandt-wrapper.sh');
  writeFileSync(wrapper, '#!/bin/sh\n"$QB_REAL_BINARY" "$@"\necho $? > "$QB_EXIT_FILE"\n');
  chmodSync(wrapper, 0o755);
  process.env.QB_REAL_BINARY = path.resolve(binary);
  return { wrapper, work };
}

// The exit code written to `file`, or null when none came within `limit` ms.
export async function exitCode(file, limit = DEADLINE_MS) {
  const written = () => (existsSync(file) ? readFileSync(file, 'utf8').trim() : '');
  try {
    return Number(await waitUntil('the exit code', written, limit));
  } catch {
    return null;
  }
}

export function windowIds(visibleOnly = false) {
  try {
    const args = ['search', ...(visibleOnly ? ['--onlyvisible'] : []), '--name', '^Quillabrandt$'];
    return execFileSync('xdotool', args, { encoding: 'utf8' }).split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

// Sends WM_DELETE_WINDOW to the given windows, as a window manager would.
const closeScript = `
import ctypes, sys
x = ctypes.cdll.LoadLibrary('libX11.so.6')
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
class Client(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),
                ('format', ctypes.c_int), ('l', ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [('xclient', Client), ('pad', ctypes.c_long * 24)]
d = x.XOpenDisplay(None)
protocols = x.XInternAtom(d, b'WM_PROTOCOLS', 0)
delete = x.XInternAtom(d, b'WM_DELETE_WINDOW', 0)
for w in sys.argv[1:]:
    e = Event()
    e.xclient.type = 33
    e.xclient.window = int(w)
    e.xclient.message_type = protocols
    e.xclient.format = 32
    e.xclient.l[0] = delete
    x.XSendEvent(d, int(w), 0, 0, ctypes.byref(e))
x.XFlush(d)
`;

// Asks every window of the program to close, as its close button does.
export function closeWindows() {
  execFileSync('python3', ['-c', closeScript, ...windowIds()]);
}

// The X windows on screen that no window manager frames: the popups of an
// open menu (and tooltips). Under Xvfb nothing else draws such windows.
const popupScript = `
import ctypes
x = ctypes.cdll.LoadLibrary('libX11.so.6')
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                         ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)), ctypes.POINTER(ctypes.c_uint)]
class Attributes(ctypes.Structure):
    _fields_ = [('x', ctypes.c_int), ('y', ctypes.c_int), ('width', ctypes.c_int), ('height', ctypes.c_int),
                ('border_width', ctypes.c_int), ('depth', ctypes.c_int), ('visual', ctypes.c_void_p),
                ('root', ctypes.c_ulong), ('class_', ctypes.c_int), ('bit_gravity', ctypes.c_int),
                ('win_gravity', ctypes.c_int), ('backing_store', ctypes.c_int), ('backing_planes', ctypes.c_ulong),
                ('backing_pixel', ctypes.c_ulong), ('save_under', ctypes.c_int), ('colormap', ctypes.c_ulong),
                ('map_installed', ctypes.c_int), ('map_state', ctypes.c_int), ('all_event_masks', ctypes.c_long),
                ('your_event_mask', ctypes.c_long), ('do_not_propagate_mask', ctypes.c_long),
                ('override_redirect', ctypes.c_int), ('screen', ctypes.c_void_p)]
x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(Attributes)]
d = x.XOpenDisplay(None)
root, parent = ctypes.c_ulong(), ctypes.c_ulong()
children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
x.XQueryTree(d, x.XDefaultRootWindow(d), ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children), ctypes.byref(count))
for i in range(count.value):
    a = Attributes()
    if x.XGetWindowAttributes(d, children[i], ctypes.byref(a)) and a.map_state == 2 and a.override_redirect and a.width > 1 and a.height > 1 and a.x + a.width > 0 and a.y + a.height > 0:
        print(children[i])
`;

export function popupWindows() {
  return execFileSync('python3', ['-c', popupScript], { encoding: 'utf8' }).split('\n').filter(Boolean);
}
