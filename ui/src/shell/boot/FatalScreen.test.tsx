import { isValidElement, type ReactElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it, vi } from 'vitest';
import { AppErrorBoundary, FatalScreen } from './FatalScreen';

describe('failure screens', () => {
  it('the start-up failure holds only the heading, in English by default', () => {
    expect(renderToStaticMarkup(<FatalScreen />)).toBe(
      '<div class="fatal" role="alert"><h1>Failed to open workspace</h1></div>',
    );
  });

  it('the render failure replaces the tree with the heading and a Reload button that reloads', () => {
    const onReload = vi.fn();
    const boundary = new AppErrorBoundary({ children: <p>planner</p>, onReload });
    expect(renderToStaticMarkup(boundary.render() as ReactElement)).toBe('<p>planner</p>');

    boundary.state = AppErrorBoundary.getDerivedStateFromError();
    const failed = boundary.render() as ReactElement<{ children: ReactElement[] }>;
    expect(renderToStaticMarkup(failed)).toBe(
      '<div class="fatal" role="alert"><h1>Failed to open workspace</h1><button type="button">Reload</button></div>',
    );
    const button = failed.props.children.find((child) => isValidElement(child) && child.type === 'button') as ReactElement<{
      onClick: () => void;
    }>;
    button.props.onClick();
    expect(onReload).toHaveBeenCalledOnce();
  });
});
