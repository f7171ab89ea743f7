// Prompt slots: order by kind and index, blank notes left out, shot-bridge
// prompts first, and the node's own prompt without slots.
import { describe, expect, it } from 'vitest';

import { createTextDocument } from '../../documents';
import type { SlotKind, ZezazeEdge, ZezazeNode } from './types';
import { collectPromptSlots, resolveGenerationPrompt } from './promptSlots';

const note = (id: string, markdown: string): ZezazeNode => ({ id, type: 'textNode', position: { x: 0, y: 0 }, data: createTextDocument(markdown) });
const gen = (id: string, type = 'imageNode', prompt = ''): ZezazeNode => ({ id, type, position: { x: 0, y: 0 }, data: { prompt } });
const slot = (source: string, target: string, kind: SlotKind, index: number, transmit = true): ZezazeEdge => ({
  id: `${source}-${target}`,
  source,
  target,
  data: { inputSlot: { kind, index, transmit } },
});
const bridgeEdge = (source: string, target: string, role: string): ZezazeEdge => ({
  id: `${source}-${target}`,
  source,
  target,
  data: { relations: [{ schemaVersion: 1, relationId: 'r', role, sourceNodeId: source, targetNodeId: target, scope: 'node', lifecycle: 'active', operationId: 'o', createdAt: 0 }] },
});

describe('prompt slots', () => {
  it('order main prompts by index, then sub prompts, and keep lyrics out of the joined text', () => {
    const nodes = [gen('g'), note('a', 'second'), note('b', 'first'), note('c', 'sub'), note('d', 'la la'), note('e', '   '), note('f', 'peek')];
    const edges = [
      slot('a', 'g', 'main-prompt', 1),
      slot('b', 'g', 'main-prompt', 0),
      slot('d', 'g', 'lyrics', 0),
      slot('c', 'g', 'sub-prompt', 0),
      slot('e', 'g', 'main-prompt', 2),
      slot('f', 'g', 'main-prompt', 3, false),
    ];
    expect(collectPromptSlots('g', nodes, edges)).toEqual({
      orderedTransmitPrompts: 'first second sub',
      orderedPreviewPrompts: 'peek',
      referenceSummary: '',
      consumedEdgeIds: ['b-g', 'a-g', 'c-g', 'd-g'],
      transmitByKind: { 'main-prompt': ['first', 'second'], 'sub-prompt': ['sub'], lyrics: ['la la'] },
      previewByKind: { 'main-prompt': ['peek'] },
    });
  });

  it('resolve a shot bridge first, then the slots, then the own prompt', () => {
    const bridge: ZezazeNode = { id: 'sb', type: 'shotBridgeNode', position: { x: 0, y: 0 }, data: { imagePrompt: 'still', videoPrompt: ' moving ' } };
    const nodes = [gen('v', 'videoGenNode', 'own'), bridge, note('n', 'from note')];
    expect(resolveGenerationPrompt('v', nodes, [bridgeEdge('sb', 'v', 'shot-bridge-to-video-prompt')], 'own')).toBe('moving');
    const blank = [{ ...bridge, data: { videoPrompt: '  ' } }, ...nodes.slice(0, 1), nodes[2]!];
    expect(resolveGenerationPrompt('v', blank, [bridgeEdge('sb', 'v', 'shot-bridge-to-video-prompt')], ' own ')).toBe('own');
    expect(resolveGenerationPrompt('v', blank, [bridgeEdge('sb', 'v', 'shot-bridge-to-video-prompt'), slot('n', 'v', 'main-prompt', 0)], 'own')).toBe('from note');
  });
});
