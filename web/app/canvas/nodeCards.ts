// The one table of which card draws each node type, joined from the features'
// tables. A type two tables draw, a catalogue type none draws, or a card for a
// type the catalogue lacks is a mistake the join refuses as the canvas loads.
import type { AnyNodeCard, NodeCardTable } from '../../zezaze';
import { featureNodeCards } from './featureNodeCards';
import { nodeDefinitions } from './nodeTypes';

export function joinNodeCards(definitions: readonly { type: string }[], tables: readonly NodeCardTable[]): NodeCardTable {
  const joined: Record<string, AnyNodeCard> = {};
  for (const table of tables) {
    for (const [type, card] of Object.entries(table)) {
      if (!card) continue;
      if (type in joined) throw new Error(`Node type ${type} is drawn by two cards`);
      joined[type] = card;
    }
  }
  const known = new Set(definitions.map((d) => d.type));
  const unknown = Object.keys(joined).filter((type) => !known.has(type));
  if (unknown.length > 0) throw new Error(`Cards for node types the catalogue lacks: ${unknown.join(', ')}`);
  const undrawn = definitions.map((d) => d.type).filter((type) => !(type in joined));
  if (undrawn.length > 0) throw new Error(`Node types no card draws: ${undrawn.join(', ')}`);
  return joined;
}

export const nodeCards = joinNodeCards(nodeDefinitions, featureNodeCards);
