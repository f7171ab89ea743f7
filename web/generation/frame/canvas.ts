// The canvas as the generation nodes see it. The canvas imports this feature,
// so it hands itself in when it builds its node table instead of being
// imported here (a static import would close a loop while modules load).
import type { NodeCardCanvas } from '../nodeComponents';

let current: NodeCardCanvas | undefined;

export function setGenerationCanvas(canvas: NodeCardCanvas): void {
  current = canvas;
}

export function generationCanvas(): NodeCardCanvas {
  if (!current) throw new Error('the generation nodes were used before the canvas handed itself in');
  return current;
}
