// The securing cases of a project as the panel shows and changes them: the
// cases of one vehicle, the workbook with one case put in or taken out, and
// the evaluation of the cases, shown only for the project and plan it was
// computed for whatever order the answers come back in.
import type { Plan, Project, SecuringCase, SecuringCaseResult, SecuringData } from '../../engine';

/** Cases whose unit is placed in vehicle `index`; cases of units not placed belong to the first vehicle. */
export function casesOfVehicle(data: SecuringData | undefined, plan: Plan | undefined, index: number): readonly SecuringCase[] {
  if (!data) return [];
  const vehicles = new Map((plan?.placements ?? []).map((placement) => [placement.unitId, placement.container]));
  return data.cases.filter((entry) => (vehicles.get(entry.unitId) ?? 0) === index);
}

/** The workbook with `entry` replacing the case of its id, or appended. */
export function withCase(data: SecuringData, entry: SecuringCase): SecuringData {
  const known = data.cases.some((candidate) => candidate.id === entry.id);
  return { ...data, cases: known ? data.cases.map((candidate) => (candidate.id === entry.id ? entry : candidate)) : [...data.cases, entry] };
}

/** The workbook without the case of `id`. */
export function withoutCase(data: SecuringData, id: string): SecuringData {
  return { ...data, cases: data.cases.filter((candidate) => candidate.id !== id) };
}

export type EvaluationView =
  | { readonly state: 'pending' }
  | { readonly state: 'done'; readonly results: ReadonlyMap<string, SecuringCaseResult> }
  | { readonly state: 'failed' };

const PENDING: EvaluationView = Object.freeze({ state: 'pending' });

interface Pair {
  readonly project: Project;
  readonly plan: Plan | undefined;
}

/**
 * The evaluations of one panel: each request remembers its (project, plan)
 * pair, an answer is kept only while its pair is still the latest requested,
 * and a view is given only for the pair it was computed for.
 */
export class SecuringEvaluations {
  private latest: Pair | null = null;
  private outcome: (Pair & { readonly view: EvaluationView }) | null = null;

  constructor(
    private readonly evaluate: (project: Project, plan: Plan | undefined) => Promise<readonly SecuringCaseResult[]>,
    private readonly changed: () => void,
  ) {}

  request(project: Project, plan: Plan | undefined): void {
    if (this.latest?.project === project && this.latest.plan === plan) return;
    const pair: Pair = { project, plan };
    this.latest = pair;
    // In a task of its own, after the panel is shown; a pair already superseded is not evaluated.
    const answer = new Promise<void>((resolve) => setTimeout(resolve, 0)).then(() => {
      if (this.latest !== pair) return Promise.reject(new Error('superseded'));
      return this.evaluate(project, plan);
    });
    answer.then(
      (results) => this.settle(pair, { state: 'done', results: new Map(results.map((result) => [result.caseId, result])) }),
      () => this.settle(pair, { state: 'failed' }),
    );
  }

  view(project: Project, plan: Plan | undefined): EvaluationView {
    const outcome = this.outcome;
    return outcome !== null && outcome.project === project && outcome.plan === plan ? outcome.view : PENDING;
  }

  private settle(pair: Pair, view: EvaluationView): void {
    if (this.latest !== pair) return;
    this.outcome = { ...pair, view };
    this.changed();
  }
}
