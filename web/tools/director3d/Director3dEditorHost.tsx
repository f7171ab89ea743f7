// Shows the 3D director editor while the canvas names a director node to
// edit; the editor and three load the first time.
import { lazy, Suspense } from 'react';

import { useZezazeStore } from '../../zezaze';

const Director3dEditorOverlay = lazy(() => import('./Director3dEditorOverlay'));

export function Director3dEditorHost() {
  const nodeId = useZezazeStore((s) => s.activeDirector3dEditor?.nodeId ?? null);
  if (!nodeId) return null;
  return (
    <Suspense fallback={null}>
      <Director3dEditorOverlay key={nodeId} nodeId={nodeId} />
    </Suspense>
  );
}
