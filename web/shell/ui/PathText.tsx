// A file or folder path that may not fit its line: it breaks after a path
// separator ("…/Vellumora Vurevo/" then "data"), and inside a name only where
// that one name is longer than the whole line.
import { Fragment, type HTMLAttributes } from 'react';

import { cx } from './cx';

/** The path cut after each separator, separators kept. */
export function pathParts(path: string): string[] {
  return path.match(/[^/\\]*[/\\]|[^/\\]+$/g) ?? [];
}

export interface UiPathTextProps extends Omit<HTMLAttributes<HTMLElement>, 'children'> {
  path: string;
}

export function UiPathText({ path, className, ...rest }: UiPathTextProps) {
  return (
    <code {...rest} className={cx('break-words', className)}>
      {pathParts(path).map((part, i) => (
        <Fragment key={i}>
          {part}
          <wbr />
        </Fragment>
      ))}
    </code>
  );
}
