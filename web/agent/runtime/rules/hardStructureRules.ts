// The canvas's hard structure rules, built from the node registry on demand:
// each registered relationship role with the types it joins, each generation
// node's input slots, and the storyboard workbench's companion bridges.
import { catalogue, relationshipRoles, roleAllowed } from '../../../zezaze';
import { kStoryboardBridgeRuleId } from './storyboardChecks';

export type HardStructureRule =
  | { kind: 'registered-relationship'; id: string; role: string; sourceTypes: string[]; targetTypes: string[]; invariant: string }
  | { kind: 'generation-input-slots'; id: string; nodeType: string; slots: Record<string, unknown>[]; invariant: string }
  | {
      kind: 'storyboard-companion-bridge';
      id: string;
      workbenchNodeType: 'storyboardWorkbenchNode';
      bridgeNodeType: 'shotBridgeNode';
      ownershipRole: 'workbench-shot-to-bridge';
      invariants: string[];
      inspector: string;
    };

export function list_hard_structure_rules(): HardStructureRule[] {
  const types = catalogue.map((d) => d.type as string);
  const rules: HardStructureRule[] = relationshipRoles.map((rule) => ({
    kind: 'registered-relationship',
    id: `relationship:${rule.role}`,
    role: rule.role,
    sourceTypes: types.filter((s) => types.some((t) => roleAllowed(rule.role, s, t))),
    targetTypes: types.filter((t) => types.some((s) => roleAllowed(rule.role, s, t))),
    invariant: 'role-must-use-registered-source-and-target-types',
  }));
  for (const definition of catalogue) {
    const slots = definition.connectivity.generationInputSlots;
    if (slots.length === 0) continue;
    rules.push({
      kind: 'generation-input-slots',
      id: `generation-input-slots:${definition.type}`,
      nodeType: definition.type,
      slots: slots.map((slot) => ({
        kind: slot.kind,
        defaultCount: slot.defaultCount,
        ...(slot.min !== undefined ? { min: slot.min } : {}),
        ...(slot.max !== undefined ? { max: slot.max } : {}),
        ...(slot.required !== undefined ? { required: slot.required } : {}),
      })),
      invariant: 'generation-input-slots-must-obey-node-registry',
    });
  }
  rules.push({
    kind: 'storyboard-companion-bridge',
    id: kStoryboardBridgeRuleId,
    workbenchNodeType: 'storyboardWorkbenchNode',
    bridgeNodeType: 'shotBridgeNode',
    ownershipRole: 'workbench-shot-to-bridge',
    invariants: [
      'one-current-bridge-per-shot-row',
      'bridge-binds-current-workbench-revision',
      'ownership-edge-binds-same-shot-row',
      'removed-shot-removes-bridge-and-incident-edges',
    ],
    inspector: 'inspectStoryboardWorkbenchStructure',
  });
  return rules;
}

/** The start-up check of the rules; a failure stops the interface from loading. */
export function check_hard_structure_rules(rules: readonly HardStructureRule[]): void {
  if (new Set(rules.map((r) => r.id)).size !== rules.length) throw new Error('hard-structure-rule-duplicate-id');
  for (const role of relationshipRoles) {
    const rule = rules.find((r) => r.kind === 'registered-relationship' && r.role === role.role);
    if (!rule || rule.kind !== 'registered-relationship' || rule.sourceTypes.length === 0 || rule.targetTypes.length === 0) {
      throw new Error(`hard-structure-rule-missing-relationship:${role.role}`);
    }
  }
  if (!rules.some((r) => r.kind === 'storyboard-companion-bridge')) throw new Error('hard-structure-rule-missing-storyboard-companion-bridge');
}
