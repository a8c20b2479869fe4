import { describe, expect, it } from 'vitest';
import cases from './route-cases.json';
import { checkRoute, routeContract } from './routes';

const ruleNumber = (method: string, path: string) => {
  const checked = checkRoute(method, path);
  return checked ? routeContract.routes.indexOf(checked.rule) + 1 : 0;
};

describe('cloud route table', () => {
  it('speaks the host contract with its 25 rules', () => {
    expect(routeContract.contract).toBe('1.6.0');
    expect(routeContract.routes).toHaveLength(25);
  });

  it.each(cases.paths)('$method $path → rule $rule ($why)', ({ method, path, rule }) => {
    expect(ruleNumber(method, path)).toBe(rule);
  });

  it.each(cases.queries)('$method $path → rule $rule ($why)', ({ method, path, rule }) => {
    expect(ruleNumber(method, path)).toBe(rule);
  });

  it('hands over the path proper and the parsed pairs', () => {
    expect(checkRoute('GET', '/history?before=a+b')).toMatchObject({ path: '/history', query: { before: 'a b' } });
    expect(checkRoute('GET', '/history?')).toMatchObject({ path: '/history', query: null });
  });
});
