import { describe, expect, it } from 'vitest';
import type { UpdateState, UpdateStatus } from '../host/updates';
import { translate } from '../../i18n';
import { installErrorCode, updateErrorText, updateView, type UpdateViewOptions } from './update-view';

const status = (state: UpdateState, version: string | null = null, code?: string): UpdateStatus => ({
  state,
  version,
  error: code === undefined ? null : { code },
});

// What the user reads: the title in English with the version filled in.
const shown = (s: UpdateStatus, options: UpdateViewOptions = {}) => {
  const view = updateView(s, options);
  return {
    tone: view.tone,
    title: view.title === null ? null : translate(view.title, { p0: view.version ?? '' }),
    detail: view.detail === null ? null : translate(view.detail),
    busy: view.busy,
    buttons: view.buttons.map((b) => `${b.id}:${translate(b.label)}`),
  };
};

const CHECK = 'check:Check for updates';
const CANCEL = 'cancel:Cancel';
const INSTALL = 'install:Install update';
const DECLINE = 'cancel:Decline the update';
const SAVE_FIRST = 'Save the workspace first. Before restarting, the app will ask about unsaved changes.';

describe('updateView', () => {
  it.each<[string, UpdateStatus, UpdateViewOptions, ReturnType<typeof shown>]>([
    ['disabled', status('disabled'), {}, { tone: 'neutral', title: 'Updates are turned off in this preview version.', detail: null, busy: false, buttons: [] }],
    ['idle', status('idle'), {}, { tone: 'neutral', title: null, detail: null, busy: false, buttons: [CHECK] }],
    ['idle after a check', status('idle'), { checked: true }, { tone: 'neutral', title: 'You have the latest version.', detail: null, busy: false, buttons: [CHECK] }],
    ['checking', status('checking'), {}, { tone: 'info', title: 'Checking for updates…', detail: null, busy: true, buttons: [CANCEL] }],
    ['available with a version', status('available', '0.23.0'), {}, { tone: 'info', title: 'Version 0.23.0 is available.', detail: null, busy: true, buttons: [CANCEL] }],
    ['available without one', status('available'), {}, { tone: 'info', title: 'Update available', detail: null, busy: true, buttons: [CANCEL] }],
    ['downloading with a version', status('downloading', '0.23.0'), {}, { tone: 'info', title: 'Downloading version 0.23.0…', detail: null, busy: true, buttons: [CANCEL] }],
    ['downloading without one', status('downloading'), {}, { tone: 'info', title: 'Downloading the update…', detail: null, busy: true, buttons: [CANCEL] }],
    ['ready', status('ready', '0.23.0'), {}, { tone: 'success', title: 'Version 0.23.0 is ready to install.', detail: SAVE_FIRST, busy: false, buttons: [INSTALL, DECLINE] }],
    ['ready without a version, installing', status('ready'), { installing: true }, { tone: 'success', title: 'The update is ready to install.', detail: SAVE_FIRST, busy: true, buttons: [] }],
    ['error network', status('error', null, 'network'), {}, { tone: 'danger', title: 'Could not check for updates. Check your internet connection.', detail: null, busy: false, buttons: [CHECK] }],
    ['error without a code', status('error'), {}, { tone: 'danger', title: 'Could not update the app. Nothing was changed.', detail: null, busy: false, buttons: [CHECK] }],
    ['error unsupported', status('error', null, 'unsupported'), {}, { tone: 'danger', title: 'Updates are turned off in this preview version.', detail: null, busy: false, buttons: [] }],
    ['install refused while idle', status('idle'), { installError: 'session_busy' }, { tone: 'danger', title: 'Another close question is open right now. Close it and try again.', detail: null, busy: false, buttons: [CHECK] }],
    ['install refused while ready', status('ready', '0.23.0'), { installError: 'session_busy' }, { tone: 'danger', title: 'Another close question is open right now. Close it and try again.', detail: null, busy: false, buttons: [INSTALL, DECLINE] }],
  ])('%s', (_, s, options, expected) => {
    expect(shown(s, options)).toEqual(expected);
    expect(updateView(s, options).visible).toBe(true);
  });
});

describe('updateErrorText', () => {
  it.each<[string | null | undefined, string]>([
    ['network', 'Could not check for updates. Check your internet connection.'],
    ['insecure_transport', 'The update source did not pass the security check. The update was not installed.'],
    ['malformed_response', 'The update source answered with something the app does not understand. The update was not installed.'],
    ['unsupported', 'Updates are turned off in this preview version.'],
    ['write_failed', 'Could not prepare the installation. The app stayed open and your data was not changed.'],
    ['not_found', 'There is no prepared update. Check for updates again.'],
    ['session_busy', 'Another close question is open right now. Close it and try again.'],
    ['internal', 'Could not update the app. Nothing was changed.'],
    ['constructor', 'Could not update the app. Nothing was changed.'],
    ['toString', 'Could not update the app. Nothing was changed.'],
    [null, 'Could not update the app. Nothing was changed.'],
    [undefined, 'Could not update the app. Nothing was changed.'],
  ])('%s', (code, sentence) => {
    expect(translate(updateErrorText(code))).toBe(sentence);
  });
});

describe('installErrorCode', () => {
  it.each([
    [{ status: 'asked' } as const, null],
    [{ status: 'error', code: 'session_busy' } as const, 'session_busy'],
    [{ status: 'error', code: '' } as const, 'internal'],
  ])('%j', (answer, code) => {
    expect(installErrorCode(answer)).toBe(code);
  });
});
