import { beforeAll, describe, expect, it } from 'vitest';
import type { PlanningEngine } from '../engine';
import { planningEngine } from '../engine/wasm.fixture';
import { sampleSnapshot } from '../workspace/snapshot.fixture';
import { normalizeWorkspaceSnapshot, type WorkspaceSnapshot } from '../workspace';
import { buildCloudCopy, restoreCloudCopy, workspaceDigest } from './copies';
import { CloudCopyModel, type CopyPorts } from './copy-model';
import { cloudErrorTexts } from './errors';
import { CloudHttpError, type CloudRequest } from './request';

let engine: PlanningEngine;
let base: WorkspaceSnapshot;
beforeAll(async () => {
  engine = await planningEngine();
  base = normalizeWorkspaceSnapshot(sampleSnapshot(engine), engine);
});

const ORG = 'org-1';
const KEY = 'sk-or-v1-abcdefghijklmnop';

describe('the cloud document', () => {
  it('leaves out the key, chats and device settings, and is refused over the size limit', async () => {
    const personal = normalizeWorkspaceSnapshot(
      {
        ...base,
        preferences: { ...base.preferences, labels: true },
        personalAI: { ...base.personalAI, settings: { ...base.personalAI.settings, apiKey: KEY } },
        workspace: { ...base.workspace, projects: base.workspace.projects.map((p) => ({ ...p, origin: `key ${KEY}` })) },
      },
      engine,
    );
    const document = await buildCloudCopy(personal, null, engine);
    const text = JSON.stringify(document);
    expect(text).not.toContain(KEY);
    expect(document).toMatchObject({ includesSecrets: false, encryption: null, data: { preferences: { language: 'en' } } });
    expect(document.data.preferences).toEqual({ language: 'en' });
    await expect(buildCloudCopy(personal, 1000, engine)).rejects.toMatchObject({ status: 413, code: 'size' });
  });

  it('the digest ignores the active project; a restore keeps the local one and chats only of kept projects', async () => {
    const other = normalizeWorkspaceSnapshot({ ...base, workspace: { ...base.workspace, activeId: 'p2' } }, engine);
    expect(await workspaceDigest(await buildCloudCopy(other, null, engine))).toBe(await workspaceDigest(await buildCloudCopy(base, null, engine)));
    const cloud = await buildCloudCopy(normalizeWorkspaceSnapshot({ ...base, workspace: { ...base.workspace, projects: [base.workspace.projects[1]], activeId: 'p2', plans: {}, histories: {} } }, engine), null, engine);
    const local = normalizeWorkspaceSnapshot(
      { ...base, personalAI: { ...base.personalAI, conversations: { version: 1, conversations: { p1: { turns: [], draft: null, composer: 'a' }, p2: { turns: [], draft: null, composer: 'b' } } } } },
      engine,
    );
    const restored = await restoreCloudCopy(cloud, local, engine);
    expect(restored.workspace.activeId).toBe('p2');
    expect(Object.keys(restored.personalAI.conversations.conversations)).toEqual(['p2']);
    await expect(restoreCloudCopy({ ...cloud, includesSecrets: true }, local, engine)).rejects.toMatchObject({ status: 422, code: 'invalid_workspace' });
  });
});

function modelOver(request: CloudRequest, over: Partial<CopyPorts> = {}) {
  let local = base;
  const events: string[] = [];
  const model = new CloudCopyModel({
    request,
    checks: () => engine,
    snapshot: () => local,
    canSnapshot: () => true,
    aiPending: () => false,
    confirmLeave: async () => true,
    restore: async (snapshot) => {
      events.push('restore');
      local = snapshot;
      return true;
    },
    checkpoint: async (_s, version) => void events.push(`checkpoint ${version}`),
    syncOff: () => events.push('sync off'),
    maxBytes: () => null,
    ...over,
  });
  return { model, events, setLocal: (s: WorkspaceSnapshot) => (local = s) };
}

describe('the workspace copy', () => {
  it('saves with the read version and checkpoints the answer; a 409 conflict refuses further saves', async () => {
    const puts: unknown[] = [];
    let conflict = false;
    const request: CloudRequest = async (path, options) => {
      if (options?.method === 'PUT') {
        if (conflict) throw new CloudHttpError(409, 'conflict');
        puts.push((options.body as { expectedVersion: number }).expectedVersion);
        return { version: 1 };
      }
      return { version: 0, document: null };
    };
    const { model, events } = modelOver(request);
    await model.read(ORG);
    await model.save();
    expect(puts).toEqual([0]);
    expect(events).toEqual(['checkpoint 1']);
    expect(model.state.notice).toEqual({ text: 'Облачная копия сохранена: версия {p0}.', params: { p0: 1 } });
    conflict = true;
    await model.save();
    expect(model.state.conflict).toBe(true);
    expect(model.state.error).toBe(cloudErrorTexts.conflict);
    expect(model.canSave()).toBe(false);
  });

  it('a load while an AI answer is pending is refused with its text and restores nothing', async () => {
    const document = await buildCloudCopy(base, null, engine);
    const request: CloudRequest = async () => ({ version: 4, document });
    const { model, events } = modelOver(request, { aiPending: () => true });
    await model.read(ORG);
    await model.load();
    expect(model.state.error).toBe('ИИ ещё отвечает на предыдущее сообщение.');
    expect(events).toEqual([]);
  });

  it('a workspace changed during the leave confirmation is local_changed', async () => {
    const document = await buildCloudCopy(base, null, engine);
    const request: CloudRequest = async () => ({ version: 4, document });
    const holder: { set?: (s: WorkspaceSnapshot) => void } = {};
    const { model, events, setLocal } = modelOver(request, {
      confirmLeave: async () => {
        holder.set?.(normalizeWorkspaceSnapshot({ ...base, workspace: { ...base.workspace, activeId: 'p2' } }, engine));
        return true;
      },
    });
    holder.set = setLocal;
    await model.read(ORG);
    await model.load();
    expect(model.state.error).toBe(cloudErrorTexts.localChanged);
    expect(events).toEqual([]);
  });

  it('opening an older version restores it and switches sync off, leaving the copy state at the version read last', async () => {
    const document = await buildCloudCopy(base, null, engine);
    const request: CloudRequest = async (path) => (path === '/history/2' ? { version: 2, document } : { version: 5, document });
    const { model, events } = modelOver(request);
    await model.read(ORG);
    await model.openVersion(2);
    expect(events).toEqual(['restore', 'sync off']);
    expect(model.state.copy?.version).toBe(5);
  });
});
