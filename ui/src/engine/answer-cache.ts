// Answers the facade keeps per record, by identity.
import type { Project } from './records';

/** A plan slot of the caches for "no plan". */
const NO_PLAN: object = Object.freeze({});

/**
 * Answers kept per project, per plan (or none) and per vehicle index, all by
 * identity: records are immutable values, so an edit is a new object and is
 * asked again, and a dropped record takes its answers with it.
 */
export class AnswerCache<V> {
  private readonly byProject = new WeakMap<Project, WeakMap<object, Map<number, V>>>();

  get(project: Project, second: object | undefined, index: number, make: () => V): V {
    let bySecond = this.byProject.get(project);
    if (bySecond === undefined) this.byProject.set(project, (bySecond = new WeakMap()));
    const key = second ?? NO_PLAN;
    let byIndex = bySecond.get(key);
    if (byIndex === undefined) bySecond.set(key, (byIndex = new Map()));
    let value = byIndex.get(index);
    if (value === undefined) {
      value = make();
      byIndex.set(index, value);
    }
    return value;
  }

  /** Keeps an answer given elsewhere; one already held stays. */
  offer(project: Project, second: object | undefined, index: number, value: V): void {
    this.get(project, second, index, () => value);
  }
}
