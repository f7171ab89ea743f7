// The relationship rules the features bring: each role with the types it joins,
// its defaults and what connecting by it does to the two nodes, and the
// restorers that rebuild relationship edges from the bindings documents store.
// The app installs the joined tables as it starts; the canvas reads them here.
import type { RelationAction, RelationContentScope, RelationUpdateStrategy, EdgeInputSlot, ZezazeNode } from './types';

export interface RoleDefaults {
  action: RelationAction;
  purpose: string;
  contentScope: RelationContentScope;
  updateStrategy: RelationUpdateStrategy;
}

export const relationDefaults = (
  action: RelationAction,
  purpose: string,
  contentScope: RelationContentScope,
  updateStrategy: RelationUpdateStrategy,
): RoleDefaults => ({ action, purpose, contentScope, updateStrategy });

/** The parts of its two nodes a relation binds: shot, row or frame ids. */
export interface ScopeIds {
  source: string[];
  target: string[];
}

/** The two nodes as connecting by a role leaves them, and what the relation binds. */
export interface RoleJoin {
  source: ZezazeNode;
  target: ZezazeNode;
  /** The source revision the relation binds, in place of the source's active one. */
  sourceRevisionId?: string;
  scopeIds?: ScopeIds;
}

export interface RelationshipRole {
  role: string;
  /** Source types: a list, every type but those listed, or ('same') the target's own type, never the group's. */
  sources: readonly string[] | { anyBut: readonly string[] } | 'same';
  targets: readonly string[] | 'same';
  defaults: RoleDefaults;
  /** Its name's key under zezaze.relationship.roles. */
  labelKey: string;
  /**
   * It feeds an input slot of its target: of every target (true; an edge of it is a text-slot edge even without
   * slot data), or of targets of these types.
   */
  feedsInputSlot?: true | readonly string[];
  /** It joins a media tool's output of its target type to the source it was made from, where the two may take it. */
  toolResult?: true;
  /** It joins an owned node to its owner: the edge goes with the owned node and is never deleted alone. */
  ownership?: true;
  /** Connected from a source with no approved revision, it asks first: it would plan from the draft. */
  asksWithoutApproval?: true;
  /**
   * What connecting two nodes by it does: the data each takes, the source revision and the parts the relation
   * binds. Undefined refuses the connection. Without it the nodes stay as they are and the relation binds all.
   */
  connect?(source: ZezazeNode, target: ZezazeNode, now: number): RoleJoin | undefined;
}

/** A relationship edge that a stored binding implies. */
export interface ImpliedEdge {
  source: string;
  target: string;
  role: string;
  operationId: string;
  createdAt: number;
  sourceRevisionId?: string;
  targetRevisionId?: string;
  sourceScopeIds?: string[];
  targetScopeIds?: string[];
  inputSlot?: EdgeInputSlot;
}

/** The canvas's nodes as a restorer looks them up. */
export interface BindingScan {
  nodes: readonly ZezazeNode[];
  byId: ReadonlyMap<string, ZezazeNode>;
  /** The node of this id when it is of this type. */
  ofType: (id: unknown, type: string) => ZezazeNode | undefined;
}

export interface BindingRestorer {
  /** The type of the nodes whose stored bindings it reads. */
  type: string;
  /** The roles of the edges it rebuilds; an implied edge of another role is dropped. */
  roles: readonly string[];
  /** The edges one node's bindings imply, in order. */
  restore(node: ZezazeNode, scan: BindingScan): ImpliedEdge[];
}

export interface RelationshipRules {
  /** In the order roles are offered: the first allowed role is the first one a choice lists. */
  roles: readonly RelationshipRole[];
  /** In the order they run: the edges they imply are appended in that order. */
  restorers: readonly BindingRestorer[];
}

const roles: RelationshipRole[] = [];
const restorers: BindingRestorer[] = [];
const byRole = new Map<string, RelationshipRole>();

/** Every installed role, in order (the same array after each install). */
export const relationshipRoles: readonly RelationshipRole[] = roles;
/** Every installed restorer, in order (the same array after each install). */
export const bindingRestorers: readonly BindingRestorer[] = restorers;

/** Installs the joined rules in place of those installed before; a role listed twice is refused. */
export function installRelationshipRules(rules: RelationshipRules): void {
  const seen = new Set<string>();
  for (const r of rules.roles) {
    if (seen.has(r.role)) throw new Error(`Relationship role ${r.role} is listed twice`);
    seen.add(r.role);
  }
  roles.splice(0, roles.length, ...rules.roles);
  restorers.splice(0, restorers.length, ...rules.restorers);
  byRole.clear();
  for (const r of roles) byRole.set(r.role, r);
}

export const roleRule = (role: string): RelationshipRole | undefined => byRole.get(role);
