// The heading block every page besides the planner starts with.
import type { ReactNode } from 'react';
import { translate } from '../../i18n';

export interface PageHeadingProps {
  readonly eyebrow: string;
  readonly title: string;
  readonly description: string;
  readonly actions?: ReactNode;
}

export function PageHeading({ eyebrow, title, description, actions }: PageHeadingProps) {
  return (
    <header className="pages-heading">
      <div className="pages-heading__text">
        <p className="pages-heading__eyebrow">{translate(eyebrow)}</p>
        <h2 className="pages-heading__title">{translate(title)}</h2>
        <p className="pages-heading__description">{translate(description)}</p>
      </div>
      {actions ? <div className="pages-heading__actions">{actions}</div> : null}
    </header>
  );
}
