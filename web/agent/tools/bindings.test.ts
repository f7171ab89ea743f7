// The binding table and its load-time check, and the contract sentence that
// opens each bound tool's description.
import { describe, expect, it } from 'vitest';

import { reliableHandFor } from '../runtime/hands/handRegistry';
import { checkReliableHandToolBindings, describeReliableHandContract, reliableHandToolBindings, toolNameForCapability } from './bindings';

describe('tool bindings', () => {
  it('binds 60 tools; the table as built passes its check', () => {
    expect(reliableHandToolBindings).toHaveLength(60);
    expect(() => checkReliableHandToolBindings()).not.toThrow();
    expect(toolNameForCapability('zezaze.node.delete')).toBe('prepare_zezaze_node_delete_confirmation');
    expect(() => toolNameForCapability('zezaze.production-table.patch')).toThrow('main-brain-reliable-hand-binding-ambiguous:zezaze.production-table.patch');
    expect(() => toolNameForCapability('media.task.sync')).toThrow('main-brain-reliable-hand-binding-missing:media.task.sync');
  });

  it.each([
    ['a repeated tool name', [...reliableHandToolBindings, reliableHandToolBindings[0]!], reliableHandFor, 'main-brain-reliable-hand-binding-duplicate-tool'],
    ['a removed executor capability', reliableHandToolBindings.filter((r) => r.capabilityId !== 'zezaze.note.create'), reliableHandFor, 'main-brain-reliable-hand-binding-executor-missing:zezaze.note.create'],
    [
      'a confirmation without explicit confirmation',
      reliableHandToolBindings,
      (id: string) => (id === 'zezaze.node.delete' ? { ...reliableHandFor(id)!, preconditions: ['current-object-and-version-facts'] } : reliableHandFor(id)),
      'main-brain-reliable-hand-binding-confirmation-missing:zezaze.node.delete',
    ],
    ['an external hand bound directly', reliableHandToolBindings.map((r) => (r.capabilityId === 'media.tts.submit' ? { ...r, invocation: 'direct' as const } : r)), reliableHandFor, 'main-brain-reliable-hand-binding-invalid:media.tts.submit'],
  ])('stops loading on %s', (_name, table, contractFor, code) => {
    expect(() => checkReliableHandToolBindings(table, contractFor)).toThrow(code);
  });

  it('describes the shared contract in its fixed pieces', () => {
    const text = describeReliableHandContract('media.video.submit');
    expect(text).toMatch(/^Shared reliable-hand contract\. Purpose: Submit one observed text-to-video draft/);
    expect(text).toContain('Post-write readback: required; reversible: no; external receipt: required. External effect: irreversible-external; tracking: provider-task-receipt;');
    expect(text.endsWith('Failure semantics: preserve-facts-and-replan.')).toBe(true);
    expect(describeReliableHandContract('zezaze.note.create')).not.toContain('External effect');
    expect(() => describeReliableHandContract('zezaze.nowhere')).toThrow('main-brain-reliable-hand-contract-missing:zezaze.nowhere');
  });
});
