// The joined relationship rules: the join refuses a role listed twice, a role or
// restorer naming a type the catalogue lacks and a restorer of an undeclared
// role; and a role added from one feature file (test/sealFeature.ts) is
// honoured by the canvas core, which names none: offered between its types,
// connected by its rule, rebuilt from its binding as a project loads, and told
// to the agent through its type's passport facts.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import {
  allowedRoles,
  buildNodePassport,
  createNode,
  installNodeTypes,
  installRelationshipRules,
  relationsOf,
  resetZezazeStore,
  useZezazeStore,
  type BindingRestorer,
  type RelationshipRole,
  type ZezazeNode,
} from '../../zezaze';
import { nodeDefinitions } from './nodeTypes';
import { bindingRestorerList, joinRelationshipRules, relationshipRoleList } from './relationshipRules';
import { noteToSeal, sealBindings, sealNode } from './test/sealFeature';

const role = (name: string, extra: Partial<RelationshipRole> = {}): RelationshipRole => ({
  role: name,
  sources: ['a'],
  targets: ['b'],
  defaults: noteToSeal.defaults,
  labelKey: name,
  ...extra,
});
const restorer = (type: string, roles: string[]): BindingRestorer => ({ type, roles, restore: () => [] });
const ab = [{ type: 'a' }, { type: 'b' }];

describe('the relationship rules join', () => {
  it('joins roles and restorers over catalogue types, in their order', () => {
    const roles = [role('one'), role('two', { sources: { anyBut: ['a'] }, feedsInputSlot: ['b'] }), role('three', { sources: 'same', targets: 'same' })];
    const joined = joinRelationshipRules(ab, roles, [restorer('b', ['two'])]);
    expect(joined.roles.map((r) => r.role)).toEqual(['one', 'two', 'three']);
    expect(joined.restorers.map((r) => r.type)).toEqual(['b']);
  });

  it.each([
    ['a role listed twice', [role('one'), role('one')], [], 'Relationship role one is listed twice'],
    ['a role naming a type the catalogue lacks', [role('one', { targets: ['b', 'z'] })], [], 'Relationship roles name node types the catalogue lacks: one (z)'],
    ['a role feeding a slot of a type the catalogue lacks', [role('one', { feedsInputSlot: ['y'] })], [], 'Relationship roles name node types the catalogue lacks: one (y)'],
    ['a restorer for a type the catalogue lacks', [role('one')], [restorer('z', ['one'])], 'Binding restorers for node types the catalogue lacks: z'],
    ['a restorer of a role no feature declares', [role('one')], [restorer('b', ['two'])], 'Binding restorers of roles no feature declares: two'],
  ])('refuses %s', (_case, roles: RelationshipRole[], restorers: BindingRestorer[], message: string) => {
    expect(() => joinRelationshipRules(ab, roles, restorers)).toThrow(message);
  });
});

describe('a relationship role added by a feature', () => {
  const withSeal = [...nodeDefinitions, sealNode];
  beforeEach(() => {
    // These two lines stand for the app's lists taking the feature's type, role and restorer.
    installNodeTypes(withSeal);
    installRelationshipRules(joinRelationshipRules(withSeal, [...relationshipRoleList, noteToSeal], [...bindingRestorerList, sealBindings]));
    resetZezazeStore();
    return () => {
      installNodeTypes(nodeDefinitions);
      installRelationshipRules(joinRelationshipRules(nodeDefinitions, relationshipRoleList, bindingRestorerList));
    };
  });
  afterEach(() => resetZezazeStore());

  it('is refused by the join while the catalogue lacks its type', () => {
    expect(() => joinRelationshipRules(nodeDefinitions, [...relationshipRoleList, noteToSeal], [])).toThrow(
      'Relationship roles name node types the catalogue lacks: note-to-seal (sealNode)',
    );
  });

  it('connects, is rebuilt from its binding on load and shows in the passport', () => {
    const note: ZezazeNode = { ...createNode('textNode', { x: 0, y: 0 }), id: 'note' };
    const seal: ZezazeNode = { ...createNode('sealNode', { x: 400, y: 0 }), id: 'seal' };
    expect(allowedRoles('textNode', 'sealNode')).toEqual(['note-to-seal']);
    const canvas = useZezazeStore.getState;
    canvas().setZezazeData([note, seal], []);
    const edgeId = canvas().addEdge('note', 'seal');
    const [edge] = canvas().edges;
    expect(edge?.id).toBe(edgeId);
    expect(relationsOf(edge!)[0]).toMatchObject({ role: 'note-to-seal', action: 'reference', purpose: 'seal', operationOrigin: 'manual' });
    const sealed = canvas().nodes.find((n) => n.id === 'seal')!;
    expect(sealed.data).toMatchObject({ sealedBy: 'note', binding: { noteId: 'note' } });

    canvas().setZezazeData(canvas().nodes, []);
    expect(canvas().edges.map((e) => [e.source, e.target, relationsOf(e)[0]?.operationId, relationsOf(e)[0]?.operationOrigin])).toEqual([
      ['note', 'seal', 'restore-seal-note-seal', 'system'],
    ]);
    expect(buildNodePassport(sealed, canvas().edges)).toMatchObject({
      category: 'seal',
      availableScopes: [{ kind: 'seal', id: 'note', label: 'sealed' }],
      relationSummary: { incoming: [{ nodeId: 'note', roles: ['note-to-seal'] }], outgoing: [] },
    });
  });
});
