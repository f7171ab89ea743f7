// The canvas area of an open project: keeps the canvas store and the open
// project in step (load on open, save after changes) while it is shown.
import { useEffect } from 'react';

import { startZezazeSession } from './session/projectSession';

export function ZezazeArea() {
  useEffect(() => startZezazeSession(), []);
  return <div className="h-full w-full bg-[var(--bg)]" data-testid="zezaze-area" />;
}
