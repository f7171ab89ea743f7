// The canvas's own relationship roles: a revision or an alternative of a node,
// joining two nodes of one type (never two groups).
import { relationDefaults, type RelationshipRole } from './relationshipRules';

export const nodeToRevision: RelationshipRole = {
  role: 'node-to-revision',
  sources: 'same',
  targets: 'same',
  defaults: relationDefaults('transform', 'revision', 'whole-node', 'review-on-change'),
  labelKey: 'nodeToRevision',
};

export const nodeToAlternative: RelationshipRole = {
  role: 'node-to-alternative',
  sources: 'same',
  targets: 'same',
  defaults: relationDefaults('transform', 'alternative', 'whole-node', 'fixed'),
  labelKey: 'nodeToAlternative',
};
