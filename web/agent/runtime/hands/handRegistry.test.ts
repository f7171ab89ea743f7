// The reliable-hand registry and its start-up check, and the semantic
// catalogue's availability and role strings over real node types.
import { describe, expect, it } from 'vitest';

import { createNode, type NodeTypeString, type ZezazeNode } from '../../../zezaze';
import { findZezazeCapability } from '../../contracts/capabilityCatalog';
import { build_reliable_hand_registry, check_reliable_hand_registry, reliableHandFor, reliableHandRegistry, zezazeObjectRoles, zezazeSemanticCatalog } from './handRegistry';

const make = (type: NodeTypeString, id: string, data: Record<string, unknown> = {}): ZezazeNode => ({ ...createNode(type, { x: 0, y: 0 }, data), id });

describe('registry', () => {
  it('holds 58 contracts: 55 derived (6/3/13/33 by kind), then the three fixed ones', () => {
    expect(reliableHandRegistry).toHaveLength(58);
    const derived = reliableHandRegistry.slice(0, 55);
    const count = (kind: string) => derived.filter((h) => h.handKind === kind).length;
    expect([count('external-execution'), count('structural-maintenance'), count('general-canvas'), count('domain-production')]).toEqual([6, 3, 13, 33]);
    expect(reliableHandRegistry.slice(55).map((h) => h.id)).toEqual(['media.task.sync', 'zezaze.storyboard-grid-result.split', 'zezaze.storyboard-static-frame.use']);
  });

  it.each([
    ['media.image.submit', 'external-execution', 'bounded-external-submission'],
    ['zezaze.project-handoff.create', 'domain-production', 'single-canvas-change'],
    ['zezaze.project-handoff.export', 'external-execution', 'single-user-selected-export'],
    ['zezaze.notes.batch-patch', 'general-canvas', 'single-canvas-change'],
    ['zezaze.generation-prompt.revise', 'domain-production', 'single-canvas-change'],
  ])('%s is %s with scope %s', (id, kind, scope) => {
    const hand = reliableHandFor(id)!;
    expect([hand.handKind, hand.atomicScope]).toEqual([kind, scope]);
  });

  it('a media submit needs explicit confirmation although its catalogue entry does not ask for it', () => {
    expect(findZezazeCapability('media.image.submit')?.requiresConfirmation).toBeUndefined();
    const hand = reliableHandFor('media.image.submit')!;
    expect(hand.preconditions.at(-1)).toBe('explicit-confirmation');
    expect([hand.receipt.reversible, hand.receipt.externalReceiptRequired]).toEqual([false, true]);
    expect(reliableHandFor('zezaze.project-handoff.export')!.externalEffect?.tracking).toBe('local-export-receipt');
  });

  it('refuses an inconsistent registry at start-up', () => {
    expect(() => build_reliable_hand_registry((id) => (id === 'zezaze.node.move' ? undefined : findZezazeCapability(id)))).toThrow(
      'reliable-hand-capability-missing:zezaze.node.move',
    );
    const registry = [...reliableHandRegistry];
    expect(() => check_reliable_hand_registry([...registry, registry[0]!], findZezazeCapability, [])).toThrow('reliable-hand-duplicate-id');
    expect(() => check_reliable_hand_registry(registry, findZezazeCapability, ['zezaze.unknown'])).toThrow('reliable-hand-executor-unregistered');
    expect(() => check_reliable_hand_registry([...registry, { ...registry[0]!, id: 'zezaze.nowhere' }], findZezazeCapability, [])).toThrow('reliable-hand-unknown-capability');
  });
});

describe('semantic catalogue', () => {
  it('makes a type without hands unavailable and a group available', () => {
    const catalog = zezazeSemanticCatalog([make('director3dNode', 'd'), make('uploadAudioNode', 'u'), make('groupNode', 'g')], []);
    const availability = (catalog.instances as { availability: Record<string, unknown> }[]).map((i) => i.availability);
    expect(availability.map((a) => [a.executionEntry, a.executionReadiness, a.blockingReasons])).toEqual([
      ['unavailable', 'execution-entry-unavailable', ['execution-entry-unavailable']],
      ['unavailable', 'execution-entry-unavailable', ['execution-entry-unavailable']],
      ['available', 'requires-action-preflight', []],
    ]);
    expect((catalog.capabilities as unknown[]).length).toBe(19);
  });

  it('lets the greater id decide between two reviews of equal time', () => {
    const review = (id: string, disposition: string) => ({ id, nodeId: 'r', sourceVersionId: 'v1', disposition, createdAt: 5 });
    const result = make('exportImageNode', 'r', { imageUrl: 'asset:a', sourceVersionId: 'v1', reviewDecisions: [review('b', 'keep'), review('a', 'reject')] });
    expect(zezazeObjectRoles([result], []).get('r')).toEqual(['formally-reviewed:accepted']);
  });

  it('blocks the storyboard opportunity of a workbench whose bridges are broken', () => {
    const workbench = make('storyboardWorkbenchNode', 'w', { creativeProjectKind: 'storyboard', activeRevisionId: 'r1', revisions: [{ id: 'r1', rows: [{ id: 'row-1' }] }] });
    const catalog = zezazeSemanticCatalog([workbench], []);
    const special = (catalog.opportunities as { kind: string; availability: { blockingReasons: string[] } }[]).find((o) => o.kind === 'specialized-opportunity');
    expect(special?.availability.blockingReasons).toEqual(['structure-invariant-not-satisfied']);
  });
});
