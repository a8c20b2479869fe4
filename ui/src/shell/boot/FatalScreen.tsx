import { Component, type ErrorInfo, type ReactNode } from 'react';
import { translate } from '../../i18n';

// The start-up failure: one heading, no detail, no retry.
export function FatalScreen() {
  return (
    <div className="fatal" role="alert">
      <h1>{translate('Не удалось открыть рабочую область')}</h1>
    </div>
  );
}

type BoundaryState = { failed: boolean };

// A render error in the planner replaces the whole tree; reloading is the
// only way back.
export class AppErrorBoundary extends Component<{ children: ReactNode; onReload?: () => void }, BoundaryState> {
  override state: BoundaryState = { failed: false };

  static getDerivedStateFromError(): BoundaryState {
    return { failed: true };
  }

  override componentDidCatch(_error: unknown, _info: ErrorInfo): void {
    // Nothing is logged: the reason is never shown.
  }

  override render() {
    if (!this.state.failed) return this.props.children;
    const reload = this.props.onReload ?? (() => window.location.reload());
    return (
      <div className="fatal" role="alert">
        <h1>{translate('Не удалось открыть рабочую область')}</h1>
        <button type="button" onClick={reload}>
          {translate('Перезагрузить')}
        </button>
      </div>
    );
  }
}
