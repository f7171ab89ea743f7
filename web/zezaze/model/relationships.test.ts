// Relationship rules: roles between types, connections, input slots and the
// validation state they give generation nodes, health, edge validation, and
// the edges rebuilt from document bindings when a graph loads.
import { describe, expect, it } from 'vitest';

import { createNode } from './catalogue';
import {
  allowedRoles,
  buildRelationshipEdge,
  computeValidationState,
  createRelationshipConnection,
  nextInputSlot,
  relationshipHealth,
  validateRelationshipEdge,
} from './relationships';
import { completeLegacyInputSlots, normalizeEdges, restoreRelationshipEdges } from './restoreEdges';
import type { NodeTypeString } from './catalogue';
import type { ZezazeEdge, ZezazeNode, ZezazeRelation } from './types';

const make = (type: NodeTypeString, id: string, data: Record<string, unknown> = {}): ZezazeNode => ({
  ...createNode(type, { x: 0, y: 0 }, data),
  id,
});

const connect = (source: ZezazeNode, target: ZezazeNode, existingEdges: ZezazeEdge[] = [], options: Record<string, unknown> = {}) =>
  createRelationshipConnection(source, target, { existingEdges, ...options });

describe('roles and connections', () => {
  it('asks for a choice between the three image roles into a video node, then applies the chosen role defaults', () => {
    const image = make('uploadNode', 'img');
    const video = make('videoGenNode', 'vid');
    expect(allowedRoles('uploadNode', 'videoGenNode')).toEqual(['image-to-video-first-frame', 'image-to-video-last-frame', 'image-to-video-reference']);
    expect(connect(image, video)).toBeUndefined();
    const made = connect(image, video, [], { selectedRole: 'image-to-video-first-frame' })!;
    expect(made.edge).toMatchObject({ id: 'e-img-vid', sourceHandle: 'source', targetHandle: 'target', type: 'disconnectableEdge' });
    expect(made.edge.data!.relations![0]).toMatchObject({
      relationId: 'relation-img-vid-image-to-video-first-frame',
      action: 'reference',
      purpose: 'first-frame',
      contentScope: 'media',
      updateStrategy: 'fixed',
      scope: 'node',
      lifecycle: 'active',
      operationOrigin: 'manual',
      health: 'healthy',
    });
  });

  it('makes a plain edge where no role applies', () => {
    const made = connect(make('uploadVideoNode', 'v'), make('videoGenNode', 'g'))!;
    expect(made.edge).toEqual({ id: 'e-v-g', source: 'v', target: 'g', sourceHandle: 'source', targetHandle: 'target', type: 'disconnectableEdge' });
    expect(connect(make('uploadNode', 'u'), make('uploadNode', 'u2'))).toBeUndefined();
  });

  it('feeds a note into the main prompt with its transmit default, which decides the validation state', () => {
    const image = make('imageNode', 'img');
    for (const transmit of [true, false]) {
      const made = connect(make('textNode', 'note', { transmitDefault: transmit }), image)!;
      expect(made.edge.data!.inputSlot).toEqual({ kind: 'main-prompt', index: 0, transmit });
      expect(computeValidationState('imageNode', [made.edge], 'img')).toBe(transmit ? 'valid' : 'invalid-no-input');
    }
  });

  it('numbers sub-prompt slots up to their limit', () => {
    let edges: ZezazeEdge[] = [connect(make('textNode', 'main'), make('imageNode', 'img'))!.edge];
    const indexes: number[] = [];
    for (let i = 0; i < 5; i++) {
      const made = connect(make('textNode', `s${i}`), make('imageNode', 'img'), edges, { selectedSlotKind: 'sub-prompt' })!;
      indexes.push(made.edge.data!.inputSlot!.index);
      edges = [...edges, made.edge];
    }
    expect(indexes).toEqual([0, 1, 2, 3, 3]);
    expect(nextInputSlot('musicGenNode', [], 'm', 'lyrics')).toEqual({ kind: 'lyrics', index: 0, transmit: true });
  });

  it('leaves a music node invalid when only its lyrics are fed', () => {
    const made = connect(make('textNode', 'n'), make('musicGenNode', 'm'), [], { selectedSlotKind: 'lyrics' })!;
    expect(computeValidationState('musicGenNode', [made.edge], 'm')).toBe('invalid-no-input');
    expect(computeValidationState('textNode', [], 'n')).toBe('valid');
  });

  it('seals the note and binds the document when a note becomes a script source', () => {
    const note = make('textNode', 'note');
    const documentNode = make('creativeScriptNode', 'doc');
    const made = connect(note, documentNode)!;
    const noteRevision = (made.sourceNode.data.revisions as { id: string; status: string }[])[0]!;
    expect(noteRevision.status).toBe('sealed');
    const docRevision = (made.targetNode.data.revisions as { sourceBindings: unknown[] }[])[0]!;
    expect(docRevision.sourceBindings).toEqual([expect.objectContaining({ sourceNodeId: 'note', sourceRevisionId: noteRevision.id })]);
    expect(made.edge.data!.relations![0]).toMatchObject({ role: 'text-to-script', scope: 'revision', sourceRevisionId: noteRevision.id });
  });
});

describe('health and validation', () => {
  const relation = (extra: Partial<ZezazeRelation> = {}): ZezazeRelation => ({
    schemaVersion: 2,
    relationId: 'r',
    role: 'text-to-script',
    sourceNodeId: 'note',
    targetNodeId: 'doc',
    scope: 'revision',
    sourceRevisionId: 'rev-1',
    targetRevisionId: 'rev-d',
    lifecycle: 'active',
    operationId: 'op',
    createdAt: 0,
    ...extra,
  });

  it('tells a changed source revision apart by update strategy, and a missing end as broken', () => {
    const nodes = [make('textNode', 'note', { activeRevisionId: 'rev-2' }), make('creativeScriptNode', 'doc')];
    expect(relationshipHealth(relation(), nodes)).toBe('needs-review');
    expect(relationshipHealth(relation({ updateStrategy: 'fixed' }), nodes)).toBe('stale');
    expect(relationshipHealth(relation({ sourceRevisionId: 'rev-2' }), nodes)).toBe('healthy');
    expect(relationshipHealth(relation(), nodes.slice(1))).toBe('broken');
  });

  it('reports edge errors in order', () => {
    const nodes = [make('textNode', 'note'), make('creativeScriptNode', 'doc')];
    const edge = (relations: ZezazeRelation[]): ZezazeEdge => ({ id: 'e', source: 'note', target: 'doc', data: { relations } });
    expect(validateRelationshipEdge(edge([]), nodes).errors).toEqual(['missing_relationship_contract']);
    expect(validateRelationshipEdge(edge([relation()]), nodes.slice(0, 1)).errors).toEqual(['missing_edge_endpoint']);
    expect(
      validateRelationshipEdge(edge([relation({ schemaVersion: 3 }), relation({ operationId: '', targetNodeId: 'x', targetRevisionId: undefined, role: 'image-to-export' })]), nodes)
        .errors,
    ).toEqual(['unsupported_relationship_schema', 'missing_relationship_identity', 'relationship_endpoint_mismatch', 'missing_revision_scope', 'relationship_role_not_allowed']);
    expect(() => buildRelationshipEdge({ edgeId: 'e', source: 'note', target: 'doc', relation: relation({ relationId: '', action: 'paint' }) }, nodes)).toThrow(
      'Invalid relationship edge: missing_relationship_identity, relationship_action_not_allowed',
    );
  });
});

describe('edges entering the canvas', () => {
  it('rebuilds the edge a document binding implies', () => {
    const note = make('textNode', 'note');
    const documentNode = make('creativeScriptNode', 'doc');
    const revision = (documentNode.data.revisions as Record<string, unknown>[])[0]!;
    revision.sourceBindings = [{ id: 'b', sourceNodeId: 'note', sourceRevisionId: 'nr', createdAt: 7 }];
    const edges = restoreRelationshipEdges([note, documentNode], []);
    expect(edges).toHaveLength(1);
    expect(edges[0]!.data!.relations![0]).toMatchObject({
      operationId: `restore-text-source-note-doc-${revision.id as string}`,
      operationOrigin: 'system',
      createdAt: 7,
      scope: 'revision',
    });
    // An edge already there keeps its id.
    const kept = restoreRelationshipEdges([note, documentNode], [{ id: 'mine', source: 'note', target: 'doc' }]);
    expect(kept.map((e) => e.id)).toEqual(['mine']);
  });

  it('drops edges whose ends cannot connect and defaults handles and type', () => {
    const nodes = [make('textNode', 'n'), make('uploadNode', 'u'), make('imageNode', 'i')];
    const out = normalizeEdges(
      [
        { id: 'into-upload', source: 'n', target: 'u' },
        { id: 'missing', source: 'n', target: 'gone' },
        { id: 'ok', source: 'n', target: 'i', sourceHandle: 'null', targetHandle: ' ' },
      ],
      nodes,
    );
    expect(out).toEqual([{ id: 'ok', source: 'n', target: 'i', type: 'disconnectableEdge', sourceHandle: 'source', targetHandle: 'target' }]);
  });

  it('gives legacy note edges a slot and returns the same list when nothing changes', () => {
    const nodes = [make('textNode', 'n'), make('storyboardGenNode', 's')];
    const edges: ZezazeEdge[] = [{ id: 'e', source: 'n', target: 's', data: { inputSlot: { kind: 'bogus' } as never } }];
    const out = completeLegacyInputSlots(nodes, edges);
    expect(out[0]!.data!.inputSlot).toEqual({ kind: 'shot-prompt', index: 0, transmit: true });
    expect(completeLegacyInputSlots(nodes, out)).toBe(out);
  });
});
