// A small valid snapshot made with the real engine: two projects, one plan,
// two histories, one catalogue item, no conversations.
import { defaultAISettings } from '../ai';
import { box, project } from '../engine/projects.fixture';
import type { PlanningEngine, Project } from '../engine';

export const TIME = '2026-01-01T00:00:00.000Z';

export function sampleSnapshot(engine: PlanningEngine) {
  const first: Project = project([box('a', 4)], { id: 'p1', name: 'First' });
  const second: Project = project([box('b', 2)], { id: 'p2', name: 'Second' });
  const plan = engine.packProject(first);
  return {
    format: 'tessmorvelle-workspace',
    schemaVersion: 1,
    workspaceId: 'ws-1',
    createdAt: TIME,
    updatedAt: TIME,
    workspace: {
      version: 1,
      projects: [first, second],
      activeId: 'p1',
      catalog: [box('c1', 1)],
      plans: { p1: plan },
      histories: {
        p1: { entries: [{ id: 'h1', number: 1, createdAt: TIME, reason: 'Создание', project: first, plan }], currentId: 'h1' },
        p2: { entries: [{ id: 'h2', number: 1, createdAt: TIME, reason: 'Создание', project: second }], currentId: 'h2' },
      },
    },
    preferences: { language: 'en', editor: { step: 10 } },
    personalAI: { settings: defaultAISettings, conversations: { version: 1, conversations: {} } },
  };
}

/** A deep copy as a file would give it. */
export const fromFile = <T>(value: T): any => JSON.parse(JSON.stringify(value));
