// The production documents' node cards, by node type.
import type { NodeCardTable } from '../../zezaze';
import { CreativeDocumentNode } from './CreativeDocumentNode';
import { GroupNode } from './GroupNode';
import { StoryboardNode } from './StoryboardNode';
import { StoryboardWorkbenchNode } from './StoryboardWorkbenchNode';
import { TextAnnotationNode } from './TextAnnotationNode';
import './cards.css';

export const productionNodeCards: NodeCardTable = {
  textNode: TextAnnotationNode,
  groupNode: GroupNode,
  creativeScriptNode: CreativeDocumentNode,
  storyboardWorkbenchNode: StoryboardWorkbenchNode,
  storyboardNode: StoryboardNode,
};
