// The production node cards, built once from the canvas the canvas hands in.
import type { NodeTypes } from '@xyflow/react';

import type { ProductionCardCanvas } from './canvas';
import { createCreativeDocumentNode } from './CreativeDocumentNode';
import { createGroupNode } from './GroupNode';
import { createStoryboardNode } from './StoryboardNode';
import { createStoryboardWorkbenchNode } from './StoryboardWorkbenchNode';
import { createTextAnnotationNode } from './TextAnnotationNode';
import './cards.css';

export type { ProductionCardCanvas } from './canvas';
export { isOpenableLink } from './safeLinks';
export { groupColor, groupFrameStyle, groupHeaderHeight, groupMenuPosition } from './GroupNode';

let cards: NodeTypes | undefined;

/** The cards of the production node types, one stable table. */
export function productionNodeComponents(canvas: ProductionCardCanvas): NodeTypes {
  cards ??= {
    textNode: createTextAnnotationNode(canvas),
    groupNode: createGroupNode(canvas),
    creativeScriptNode: createCreativeDocumentNode(canvas),
    storyboardWorkbenchNode: createStoryboardWorkbenchNode(canvas),
    storyboardNode: createStoryboardNode(canvas),
  };
  return cards;
}
