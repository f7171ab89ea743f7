// The one card table: each catalogue type is drawn by the card of the feature
// that owns it, and the join refuses a type two tables draw, a catalogue type
// none draws and a card for a type the catalogue lacks.
import { describe, expect, it } from 'vitest';

import { generationNodeCards } from '../../generation/views';
import { productionNodeCards } from '../../production/views';
import { toolNodeCards } from '../../tools';
import { catalogue, type NodeCardTable } from '../../zezaze';
import { joinNodeCards, nodeCards } from './nodeCards';

const Card = () => null;
const Other = () => null;

describe('the card table', () => {
  it('draws each catalogue type with the card of the feature that owns it', () => {
    const owners: Record<string, NodeCardTable> = { generation: generationNodeCards, production: productionNodeCards, tools: toolNodeCards };
    const ownerOf = (type: string) => Object.keys(owners).filter((name) => type in owners[name]!);
    expect(Object.fromEntries(catalogue.map((d) => [d.type, ownerOf(d.type)]))).toEqual({
      uploadNode: ['generation'],
      uploadVideoNode: ['generation'],
      uploadAudioNode: ['generation'],
      imageNode: ['generation'],
      exportImageNode: ['generation'],
      textNode: ['production'],
      creativeScriptNode: ['production'],
      storyboardWorkbenchNode: ['production'],
      groupNode: ['production'],
      storyboardNode: ['production'],
      storyboardGenNode: ['generation'],
      videoGenNode: ['generation'],
      exportVideoNode: ['generation'],
      musicGenNode: ['generation'],
      exportMusicNode: ['generation'],
      ttsGenNode: ['generation'],
      exportTtsNode: ['generation'],
      director3dNode: ['tools'],
      shotBridgeNode: ['tools'],
    });
    for (const d of catalogue) expect(nodeCards[d.type]).toBe(generationNodeCards[d.type] ?? productionNodeCards[d.type] ?? toolNodeCards[d.type]);
  });

  it('joins the tables of distinct types', () => {
    expect(joinNodeCards([{ type: 'a' }, { type: 'b' }], [{ a: Card }, { b: Other }])).toEqual({ a: Card, b: Other });
  });

  it.each([
    ['a type two tables draw', [{ type: 'a' }], [{ a: Card }, { a: Other }], 'Node type a is drawn by two cards'],
    ['a catalogue type none draws', [{ type: 'a' }, { type: 'b' }], [{ a: Card }], 'Node types no card draws: b'],
    ['a card for a type the catalogue lacks', [{ type: 'a' }], [{ a: Card, z: Other }], 'Cards for node types the catalogue lacks: z'],
  ])('refuses %s', (_case, definitions: { type: string }[], tables: NodeCardTable[], message: string) => {
    expect(() => joinNodeCards(definitions, tables)).toThrow(message);
  });
});
