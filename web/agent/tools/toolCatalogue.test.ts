// The model-facing tool catalogue as the model reads it: every tool's name,
// description and parameter schema, for a turn with every part and reader
// supplied, pinned byte for byte.
import { describe, expect, it } from 'vitest';

import { createZezazeFactTools, unavailableFactTool } from '../runtime/brain/factTools';
import type { TurnToolContext } from '../runtime/brain/mainBrainPerception';
import type { AgentTool } from '../runtime/loop/minimalAgentRunner';
import { MainBrainReliableHand } from './hand/canvasHand';
import { mainBrainToolFamily } from './hand/turnTools';

const read = async () => undefined;
const candidates = { catalog: read, pricing: read } as never;
const factTools = createZezazeFactTools({
  directory: read,
  deliveryAudit: read,
  creativeOpportunities: read,
  semanticCatalog: read,
  objects: read,
  candidates: { image: candidates, video: candidates, music: candidates, tts: candidates },
  mediaObservation: read,
  externalReceipts: read,
  sourceWindows: read,
});
const input = { projectId: 'p', threadId: 't', turnId: 'turn', messageId: 'm', canonicalMessage: 'hi', modelId: 'm', taskRevision: 0 };
const turn: TurnToolContext = { input, mode: 'creative' as never, card: null };
const turnTools = mainBrainToolFamily({
  hand: () => new MainBrainReliableHand({ projectId: 'p' }),
  confirmation: () => ({
    projectId: 'p',
    threadId: 't',
    turnId: 'turn',
    now: () => 1,
    sourceMessage: { id: 'm', fullText: 'hi' },
    port: { readNode: read, readTarget: read, readDraft: read, readResult: read },
    save: async () => undefined,
    readActivePricing: read,
  }),
  continuity: () => ({ read: () => ({ projectId: 'p', decisionRecords: [], operationReceipts: [] }) }),
  memory: () => ({ projectId: 'p', sourceMessageId: 'm', gateway: { load: async () => null, save: async () => undefined } }),
  attachments: () => [],
})(turn) as AgentTool[];

describe('tool catalogue', () => {
  it('offers every tool with the name, description and parameters the model reads', async () => {
    const catalogue = [...factTools, unavailableFactTool, ...turnTools].map((t) => t.definition);
    await expect(`${JSON.stringify(catalogue, null, 1)}\n`).toMatchFileSnapshot('./toolCatalogue.json');
  });
});
