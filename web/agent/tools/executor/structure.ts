// Structure: undo and redo of the agent's latest change, moving one node,
// laying out several, deleting one or several nodes, and connecting or
// disconnecting two. Each reads its write back against the snapshot.
import { absolutePosition, allowedRoles, deletionClosure, indexNodes, relationsOf, zezazeGraphsEqual } from '../../../zezaze';
import { verifyEdgeOnlyChange, verifyGroupPatch, verifyLayoutChange, verifyNodeDeletion } from './actionChecks';
import { genericConnectionRefusal, specializedOnlyRoles } from '../../contracts/capabilityCatalog';
import {
  lockedNodeSet,
  parseBatchDeleteActionVNext,
  parseGroupCreateActionVNext,
  parseGroupPatchActionVNext,
  parseLayoutActionVNext,
  parseNodeMoveActionVNext,
  placeRelativeToReference,
  previewLayoutCollisions,
  toStoredPositions,
} from '../validators/geometry';
import { isSingleEntry, nonBlank } from '../validators/shared';
import { checkAbort, fail, hasPort, inputOf, liveGraph, liveNode, namesNothing, notApplied, receipt, receiptKindsAre, reject, reportLedger, restoreIfChanged, scopeOf, snapshotOf, tagLedger, unverified, versionOf, withRestore, type Branch, type Snapshot, type Step } from './steps';

// ---------------------------------------------------------------------------
// Undo and redo

const agentChange = (operation: 'undo' | 'redo'): Branch => async (step) => {
  const { port } = step;
  const expected = operation === 'undo' ? 'applied' : 'undone';
  const input = inputOf(step);
  const operationId = typeof input.operationId === 'string' ? input.operationId.trim() : '';
  const fact = (step.context.factPackets ?? []).find((f) => f.scopeKind === 'zezaze' && f.reference === 'zezaze-agent-change:current');
  const value = fact?.value as { kind?: unknown; operationId?: unknown; status?: unknown } | undefined;
  const act = operation === 'undo' ? port.undoAgentZezazeChange : port.redoAgentZezazeChange;
  const shaped =
    namesNothing(step) &&
    Object.keys(input).length === 1 &&
    operationId !== '' &&
    value?.kind === 'zezaze-agent-change' &&
    value.operationId === operationId &&
    value.status === expected &&
    typeof port.readAgentZezazeChange === 'function' &&
    typeof act === 'function';
  if (!shaped) fail(`invalid-agent-change-${operation}-action`);
  const live = port.readAgentZezazeChange!(step.projectId);
  if (live?.operationId !== operationId || live.status !== expected) fail(`stale-agent-change-${operation}-action`);
  checkAbort(step.signal);
  const done = act!(step.projectId, operationId);
  const now = port.readAgentZezazeChange!(step.projectId);
  const status = operation === 'undo' ? 'undone' : 'applied';
  if (!done || now?.operationId !== operationId || now.status !== status) unverified(`agent-change-${operation}-not-verified`);
  return receipt(step, `zezaze-agent-change:${operationId}:${status}`, {
    operation: operation === 'undo' ? 'agent-change-undone' : 'agent-change-restored',
    originalOperationId: operationId,
    nodeCount: now!.currentNodeCount,
    edgeCount: now!.currentEdgeCount,
    generatedMedia: false,
    externalCost: 0,
  });
};
export const undoAgentChange = agentChange('undo');
export const redoAgentChange = agentChange('redo');

// ---------------------------------------------------------------------------
// Moving and laying out

export const moveNode: Branch = async (step) => {
  const { port, targetId } = step;
  const shaped =
    step.proposal.targetIds.length === 1 &&
    hasPort(port, 'applyNodePositions', 'readNode', 'readZezazeNodes', 'markLatestZezazeChange') &&
    receiptKindsAre(step, 'zezaze-mutation') &&
    isSingleEntry(scopeOf(step), targetId, ['position']);
  if (!shaped) fail('invalid-node-move-action');
  const version = versionOf(step, targetId);
  const live = liveNode(step, targetId);
  if (!version || live?.version !== version) fail('stale-or-missing-node-move-target');
  const nodes = port.readZezazeNodes!(step.projectId);
  if (lockedNodeSet(nodes).has(targetId)) fail('locked-node-move-target');
  const parsed = parseNodeMoveActionVNext(step.proposal.input);
  if (parsed.status !== 'ready') return fail('invalid-node-move-action');
  const request = parsed.request;
  let placed = request.kind === 'absolute' ? request.position : undefined;
  let anchor = placed;
  let avoided = 0;
  if (request.kind === 'relative') {
    if (liveNode(step, request.referenceNodeId)?.version !== request.referenceVersion) fail('stale-or-missing-node-move-reference');
    const relative = placeRelativeToReference(nodes, targetId, request);
    if (relative.status !== 'placed') return fail(relative.reasonCode);
    [placed, anchor, avoided] = [relative.position, relative.requestedAnchor, relative.avoidedCollisionCount];
  }
  const index = indexNodes(nodes);
  const node = index.get(targetId)!;
  const previous = absolutePosition(node, index);
  const stored = toStoredPositions(nodes, [{ nodeId: targetId, ...placed! }]);
  if (!stored) return fail('invalid-node-move-action');
  if (previous.x === placed!.x && previous.y === placed!.y) fail('node-move-position-unchanged');
  const preview = previewLayoutCollisions(nodes, stored);
  if (preview.status !== 'safe' || !preview.wouldMoveNodeIds.includes(targetId)) {
    const details = [
      ...(preview.introducedCollisions.length ? [`collisions=${preview.introducedCollisions.map((c) => `${c.firstNodeId}+${c.secondNodeId}`).sort().join(',')}`] : []),
      ...(preview.missingTargetIds.length ? [`missing=${[...preview.missingTargetIds].sort().join(',')}`] : []),
      ...(preview.wouldMoveNodeIds.includes(targetId) ? [] : [`unchanged=${targetId}`]),
    ];
    fail(`node-move-conflict-preview-rejected${details.length ? `:${details.join(';')}` : ''}`);
  }
  checkAbort(step.signal);
  const beforeEdges = structuredClone(port.readEdges?.(step.projectId) ?? []);
  port.applyNodePositions!(step.projectId, stored);
  try {
    const after = port.readZezazeNodes!(step.projectId);
    const afterIndex = indexNodes(after);
    const moved = afterIndex.get(targetId);
    const at = moved ? absolutePosition(moved, afterIndex) : undefined;
    if (!at || at.x !== placed!.x || at.y !== placed!.y) unverified('node-move-not-verified');
    const reset = after.map((n) => (n.id === targetId ? { ...n, position: node.position } : n));
    if (!zezazeGraphsEqual({ nodes: reset, edges: port.readEdges?.(step.projectId) ?? [] }, { nodes: nodes as never, edges: beforeEdges })) unverified('node-move-preservation-not-verified');
    tagLedger(step, 'node-move-history-not-tagged');
  } catch (error) {
    port.applyNodePositions!(step.projectId, [{ nodeId: targetId, ...node.position }]);
    throw error;
  }
  return receipt(step, liveNode(step, targetId)!.version, {
    targetId,
    previousPosition: previous,
    position: placed,
    requestedAnchor: anchor,
    avoidedCollisionCount: avoided,
    changed: true,
    contentPreserved: true,
    relationshipsPreserved: true,
    groupMembershipPreserved: true,
    conflictPreview: { status: 'safe', introducedCollisionCount: 0 },
  });
};

export const layoutNodes: Branch = async (step) => {
  const { port } = step;
  const targets = step.proposal.targetIds;
  const scope = scopeOf(step);
  const shaped =
    targets.length >= 2 &&
    hasPort(port, 'applyNodePositions', 'readNode', 'readZezazeNodes', 'readEdges', 'restoreZezazeSnapshot', 'markLatestZezazeChange') &&
    receiptKindsAre(step, 'zezaze-mutation') &&
    scope.length === targets.length &&
    targets.every((id) => isSingleEntry(scope.filter((s) => s.targetId === id), id, ['position']));
  if (!shaped) fail('invalid-layout-action');
  if (!targets.every((id) => liveNode(step, id)?.version === versionOf(step, id))) fail('stale-or-missing-layout-target');
  const nodes = port.readZezazeNodes!(step.projectId);
  const locked = lockedNodeSet(nodes);
  if (targets.some((id) => locked.has(id))) fail('locked-layout-target');
  const parsed = parseLayoutActionVNext(step.proposal.input);
  if (parsed.status !== 'ready' || parsed.positions.length !== targets.length || !parsed.positions.every((p) => targets.includes(p.nodeId))) {
    return fail('invalid-layout-action');
  }
  const stored = toStoredPositions(nodes, parsed.positions);
  if (!stored) return fail('invalid-layout-action');
  const preview = previewLayoutCollisions(nodes, stored);
  const moved = new Set(preview.wouldMoveNodeIds);
  if (preview.status !== 'safe' || moved.size !== targets.length || !targets.every((id) => moved.has(id))) fail('layout-conflict-preview-rejected');
  const snapshot = snapshotOf(step);
  return withRestore(step, snapshot, () => {
    checkAbort(step.signal);
    port.applyNodePositions!(step.projectId, stored);
    const after = liveGraph(step);
    const afterIndex = indexNodes(after.nodes);
    const placedRight = parsed.positions.every((p) => {
      const node = afterIndex.get(p.nodeId);
      const at = node ? absolutePosition(node, afterIndex) : undefined;
      return at?.x === p.x && at.y === p.y;
    });
    if (!placedRight) unverified('layout-not-verified');
    const pair = { beforeNodes: snapshot.nodes, beforeEdges: snapshot.edges, afterNodes: after.nodes, afterEdges: after.edges };
    if (!verifyLayoutChange({ ...pair, targetIds: targets, absolutePositions: parsed.positions })) unverified('layout-preservation-not-verified');
    tagLedger(step, 'layout-history-not-tagged');
    const versions = targets.map((id) => liveNode(step, id)!.version);
    return receipt(step, versions.join(','), {
      targetId: targets[0],
      relatedTargetIds: targets.slice(1),
      positionByTargetId: Object.fromEntries(parsed.positions.map((p) => [p.nodeId, { x: p.x, y: p.y }])),
      changed: true,
      manuallyPositionedTargetIds: preview.manuallyPositionedTargetIds,
      conflictPreview: { status: preview.status, introducedCollisionCount: preview.introducedCollisions.length },
    });
  });
};

// ---------------------------------------------------------------------------
// Deleting

const nodeScoped = (step: Step) => {
  const scope = scopeOf(step);
  return scope.length === step.proposal.targetIds.length && step.proposal.targetIds.every((id) => isSingleEntry(scope.filter((s) => s.targetId === id), id, ['node']));
};

export const deleteNodes: Branch = async (step) => {
  const { port } = step;
  const targets = step.proposal.targetIds;
  const shaped =
    targets.length >= 2 &&
    new Set(targets).size === targets.length &&
    (step.proposal.targetVersions ?? []).length === targets.length &&
    step.proposal.requiresConfirmation === true &&
    hasPort(port, 'deleteNodes', 'readNode', 'readZezazeNodes', 'readEdges', 'restoreZezazeSnapshot', 'markLatestZezazeChange') &&
    receiptKindsAre(step, 'zezaze-mutation') &&
    nodeScoped(step);
  if (!shaped) fail('invalid-batch-delete-action');
  if (!targets.every((id) => liveNode(step, id)?.version === versionOf(step, id))) fail('stale-or-missing-batch-delete-target');
  if (parseBatchDeleteActionVNext(step.proposal.input).status !== 'ready') reject('batch-delete-rejected', 'invalid-batch-delete-input');
  const nodes = port.readZezazeNodes!(step.projectId);
  const closure = deletionClosure(targets, nodes);
  if (closure.size !== targets.length || !targets.every((id) => closure.has(id))) fail('batch-delete-scope-expands-beyond-confirmed-targets');
  const snapshot = snapshotOf(step);
  return withRestore(step, snapshot, () => {
    checkAbort(step.signal);
    port.deleteNodes!(step.projectId, targets);
    const after = liveGraph(step);
    const gone = targets.every((id) => liveNode(step, id) === undefined);
    if (!gone || !verifyNodeDeletion({ beforeNodes: snapshot.nodes, beforeEdges: snapshot.edges, afterNodes: after.nodes, afterEdges: after.edges, deletedIds: new Set(targets) })) {
      unverified('batch-delete-not-verified');
    }
    tagLedger(step, 'batch-delete-history-not-tagged');
    return receipt(step, targets.map((id) => versionOf(step, id)).join(','), {
      targetId: targets[0],
      relatedTargetIds: targets.slice(1),
      deletedTargetIds: [...targets],
      deleted: true,
      atomic: true,
      remainingZezazeVerified: true,
    });
  });
};

export const deleteNode: Branch = async (step) => {
  const { port, targetId } = step;
  const version = versionOf(step, targetId);
  const input = inputOf(step);
  const shaped =
    step.proposal.targetIds.length === 1 &&
    !!version &&
    step.proposal.requiresConfirmation === true &&
    hasPort(port, 'readNode', 'deleteNode') &&
    receiptKindsAre(step, 'zezaze-mutation') &&
    Object.keys(input).length === 0 &&
    isSingleEntry(scopeOf(step), targetId, ['node']);
  if (!shaped) fail('invalid-delete-action');
  const live = liveNode(step, targetId);
  if (!live || live.version !== version) return fail('stale-or-missing-live-target');
  if (live.node.type === 'groupNode') fail('group-delete-requires-explicit-member-scope');
  const label = nonBlank(live.node.data?.displayName) ? (live.node.data.displayName as string).trim() : undefined;
  checkAbort(step.signal);
  port.deleteNode!(step.projectId, targetId);
  if (liveNode(step, targetId) !== undefined) unverified('delete-not-verified');
  tagLedger(step, 'delete-history-not-tagged', true);
  return receipt(step, version!, { targetId, ...(label ? { targetLabel: label } : {}), deletedTargetIds: [targetId], deleted: true });
};

// ---------------------------------------------------------------------------
// Connecting and disconnecting

function connectionShape(step: Step): void {
  const [source, target] = step.proposal.targetIds;
  if (step.proposal.targetIds.length !== 2 || !nonBlank(source) || !nonBlank(target)) fail('invalid-connection-targets');
  const scope = scopeOf(step);
  if (scope.length !== 2 || ![source!, target!].every((id) => isSingleEntry(scope.filter((s) => s.targetId === id), id, ['connections']))) {
    fail('invalid-connection-change-scope');
  }
  if (![source!, target!].every((id) => liveNode(step, id)?.version === versionOf(step, id))) fail('stale-or-missing-live-target');
  if (!hasPort(step.port, 'readZezazeNodes', 'readEdges', 'restoreZezazeSnapshot', 'markLatestZezazeChange')) fail('invalid-connection-snapshot-port');
}

/** The live graph with the one changed edge left out or put back equals the snapshot. */
function onlyThatEdgeChanged(step: Step, snapshot: Snapshot, targetId: string, edgeId: string): boolean {
  const live = liveGraph(step);
  const before = snapshot.edges.findIndex((e) => e.id === edgeId);
  const edges = live.edges.filter((e) => e.id !== edgeId);
  if (before >= 0) edges.splice(before, 0, snapshot.edges[before]!);
  return verifyEdgeOnlyChange({ beforeNodes: snapshot.nodes, beforeEdges: snapshot.edges, afterNodes: live.nodes, afterEdges: edges, targetId });
}

export const disconnectNodes: Branch = async (step) => {
  connectionShape(step);
  const { port } = step;
  const [source, target] = step.proposal.targetIds as [string, string];
  if (Object.keys(inputOf(step)).length !== 0) fail('invalid-disconnection-input');
  if (!hasPort(port, 'deleteConnection', 'readConnection')) fail('invalid-disconnection-port');
  const between = port.readEdges!(step.projectId).filter((e) => e.source === source && e.target === target);
  if (between.length === 0) fail('connection-not-found');
  if (between.length > 1) fail('ambiguous-connection-target');
  const edge = between[0]!;
  const relations = relationsOf(edge);
  if (relations.length > 1) fail('connection-has-multiple-relationships');
  const snapshot = snapshotOf(step);
  try {
    checkAbort(step.signal);
    port.deleteConnection!(step.projectId, edge.id);
    if (port.readConnection!(step.projectId, edge.id) || port.readEdges!(step.projectId).length !== snapshot.edges.length - 1) unverified('disconnection-not-verified');
    if (!onlyThatEdgeChanged(step, snapshot, target, edge.id)) fail('disconnection-scope-violated');
    tagLedger(step, 'disconnection-history-not-tagged');
  } catch (error) {
    restoreIfChanged(step, snapshot);
    throw error;
  }
  return receipt(step, liveNode(step, target)?.version ?? versionOf(step, target)!, {
    targetId: source,
    relatedTargetIds: [target],
    edgeId: edge.id,
    disconnected: true,
    ...(relations[0] ? { relationshipRole: relations[0].role } : {}),
  });
};

export const connectNodes: Branch = async (step) => {
  connectionShape(step);
  const { port } = step;
  const [source, target] = step.proposal.targetIds as [string, string];
  const input = inputOf(step);
  if (Object.keys(input).some((k) => k !== 'role')) fail('invalid-connection-input');
  if (input.role !== undefined && typeof input.role !== 'string') fail('invalid-connection-role');
  const allowed = allowedRoles(liveNode(step, source)!.node.type ?? '', liveNode(step, target)!.node.type ?? '');
  const given = typeof input.role === 'string' ? input.role : undefined;
  const role = given !== undefined && allowed.includes(given) ? given : allowed.length === 1 ? allowed[0] : undefined;
  if (!role) fail(allowed.length > 1 ? 'connection-role-required' : 'connection-role-not-allowed');
  if (specializedOnlyRoles.includes(role!)) fail(genericConnectionRefusal);
  if (port.readEdges!(step.projectId).some((e) => e.source === source && e.target === target)) fail('connection-already-exists');
  if (!hasPort(port, 'connectNodes', 'readConnection')) fail('invalid-connection-port');
  const snapshot = snapshotOf(step);
  let edgeId: string | null = null;
  try {
    checkAbort(step.signal);
    edgeId = port.connectNodes!(step.projectId, source, target, role!, step.actionId);
    const read = edgeId ? port.readConnection!(step.projectId, edgeId) : undefined;
    const added = port.readEdges!(step.projectId).filter((e) => !snapshot.edges.some((old) => old.id === e.id));
    const verified =
      read?.sourceId === source && read.targetId === target && (read.role === undefined || read.role === role) && added.length === 1 && added[0]!.id === edgeId;
    if (!verified) unverified('connection-not-verified');
    if (!onlyThatEdgeChanged(step, snapshot, target, edgeId!)) fail('connection-scope-violated');
    tagLedger(step, 'connection-history-not-tagged');
    return receipt(step, read!.version, { targetId: source, relatedTargetIds: [target], edgeId, relationshipRole: role });
  } catch (error) {
    restoreIfChanged(step, snapshot);
    throw error;
  }
};


// ---------------------------------------------------------------------------
// Groups

const memberShapeKeys = ['position', 'parentId', 'extent'] as const;

export const createGroup: Branch = async (step) => {
  const { port } = step;
  const members = step.proposal.targetIds ?? [];
  const scope = scopeOf(step);
  const shaped =
    members.length >= 2 &&
    new Set(members).size === members.length &&
    (step.proposal.targetVersions ?? []).length === members.length &&
    scope.length === members.length &&
    members.every((id) => versionOf(step, id) !== undefined && isSingleEntry(scope.filter((e) => e.targetId === id), id, ['groupMembership'])) &&
    receiptKindsAre(step, 'zezaze-mutation') &&
    hasPort(port, 'groupNodes', 'readNode', 'readZezazeNodes', 'readEdges', 'restoreZezazeSnapshot', 'readAgentZezazeChange');
  if (!shaped) fail('invalid-group-create-action');
  for (const id of members) {
    const live = liveNode(step, id);
    if (!live || live.version !== versionOf(step, id) || live.node.type === 'groupNode' || live.node.parentId) fail('stale-or-missing-group-member');
  }
  const parsed = parseGroupCreateActionVNext(step.proposal.input);
  if (parsed.status !== 'ready') return reject('group-create-rejected', parsed.reasonCode);
  const snapshot = snapshotOf(step);
  return withRestore(step, snapshot, async () => {
    checkAbort(step.signal);
    const groupId = port.groupNodes!(step.projectId, members, { data: parsed.data, operationId: step.actionId });
    if (!groupId) notApplied('group-create-not-applied');
    const after = liveGraph(step);
    const group = after.nodes.find((n) => n.id === groupId);
    const beforeIndex = indexNodes(snapshot.nodes);
    const afterIndex = indexNodes(after.nodes);
    const children = after.nodes.filter((n) => n.parentId === groupId);
    const stillAt = (id: string) => {
      const was = absolutePosition(beforeIndex.get(id)!, beforeIndex);
      const node = afterIndex.get(id);
      const now = node ? absolutePosition(node, afterIndex) : undefined;
      return now?.x === was.x && now.y === was.y;
    };
    const reset = after.nodes
      .filter((n) => n.id !== groupId)
      .map((n) => {
        if (!members.includes(n.id)) return n;
        const was = beforeIndex.get(n.id)! as Record<string, unknown>;
        const out = { ...n } as Record<string, unknown>;
        for (const key of memberShapeKeys) {
          if (was[key] === undefined) delete out[key];
          else out[key] = was[key];
        }
        return out as typeof n;
      });
    const verified =
      group?.type === 'groupNode' &&
      group.data.displayName === parsed.data.displayName &&
      group.data.label === parsed.data.label &&
      group.data.workflowStage === parsed.data.workflowStage &&
      after.nodes.length === snapshot.nodes.length + 1 &&
      children.length === members.length &&
      children.every((c) => members.includes(c.id) && c.extent === 'parent') &&
      members.every(stillAt) &&
      zezazeGraphsEqual({ nodes: reset, edges: after.edges }, snapshot);
    if (!verified) unverified('group-create-not-verified');
    reportLedger(step, 'group-create-not-verified');
    return receipt(step, liveNode(step, groupId!)!.version, {
      targetId: groupId,
      relatedTargetIds: members,
      created: true,
      revisionId: liveNode(step, groupId!)!.version,
      memberCount: members.length,
      contentPreserved: true,
      relationshipsPreserved: true,
      absolutePositionsPreserved: true,
      reversibleLedgerBound: true,
    });
  });
};

export const patchGroup: Branch = async (step) => {
  const { port } = step;
  if (!hasPort(port, 'patchGroup', 'readNode', 'readZezazeNodes', 'readEdges', 'restoreZezazeSnapshot', 'readAgentZezazeChange') || !receiptKindsAre(step, 'zezaze-mutation')) {
    fail('invalid-group-patch-port-or-receipt');
  }
  const parsed = parseGroupPatchActionVNext(step.proposal.input);
  if (parsed.status !== 'ready') return fail('invalid-group-patch-input');
  const { patch } = parsed;
  const targets = step.proposal.targetIds ?? [];
  const expectedTargets = [patch.groupId, ...patch.addMemberIds, ...patch.removeMemberIds];
  const scope = scopeOf(step);
  const sameSet = targets.length === expectedTargets.length && new Set(targets).size === targets.length && expectedTargets.every((id) => targets.includes(id));
  if (!sameSet || (step.proposal.targetVersions ?? []).length !== targets.length || scope.length !== targets.length || targets.some((id) => !versionOf(step, id))) {
    fail('invalid-group-patch-target-set');
  }
  const groupFields = [...(patch.title !== undefined ? ['groupName'] : []), ...(patch.addMemberIds.length + patch.removeMemberIds.length > 0 ? ['memberSet'] : [])];
  const scoped = targets.every((id) => isSingleEntry(scope.filter((e) => e.targetId === id), id, id === patch.groupId ? groupFields : ['groupMembership']));
  if (!scoped) fail('invalid-group-patch-scope');
  const lives = new Map(targets.map((id) => [id, liveNode(step, id)]));
  if (targets.some((id) => lives.get(id)?.version !== versionOf(step, id))) fail('stale-or-missing-group-patch-target');
  const group = lives.get(patch.groupId)!.node;
  const data = group.data ?? {};
  const currentTitle = data.displayName ?? data.label;
  const liveOk =
    group.type === 'groupNode' &&
    data.workflowGroupRole === undefined &&
    data.workflowTemplateId === undefined &&
    data.workflowInstanceId === undefined &&
    patch.addMemberIds.every((id) => {
      const member = lives.get(id)!.node;
      return member.type !== 'groupNode' && !member.parentId;
    }) &&
    patch.removeMemberIds.every((id) => lives.get(id)!.node.parentId === patch.groupId) &&
    !(patch.title !== undefined && patch.addMemberIds.length + patch.removeMemberIds.length === 0 && patch.title === currentTitle);
  if (!liveOk) fail('group-patch-live-state-rejected');
  const snapshot = snapshotOf(step);
  return withRestore(step, snapshot, async () => {
    checkAbort(step.signal);
    if (!port.patchGroup!(step.projectId, { ...patch, operationId: step.actionId })) notApplied('group-patch-not-applied');
    const after = liveGraph(step);
    const patched = after.nodes.find((n) => n.id === patch.groupId);
    const titled = patch.title === undefined || (patched?.data.displayName === patch.title && patched.data.label === patch.title);
    const verified =
      titled &&
      verifyGroupPatch({
        beforeNodes: snapshot.nodes,
        beforeEdges: snapshot.edges,
        afterNodes: after.nodes,
        afterEdges: after.edges,
        groupId: patch.groupId,
        addMemberIds: patch.addMemberIds,
        removeMemberIds: patch.removeMemberIds,
      });
    if (!verified) unverified('group-patch-not-verified');
    reportLedger(step, 'group-patch-not-verified');
    return receipt(step, liveNode(step, patch.groupId)!.version, {
      targetId: patch.groupId,
      relatedTargetIds: [...patch.addMemberIds, ...patch.removeMemberIds],
      renamed: patch.title !== undefined,
      addedMemberIds: patch.addMemberIds,
      removedMemberIds: patch.removeMemberIds,
      contentPreserved: true,
      relationshipsPreserved: true,
      absolutePositionsPreserved: true,
      reversibleLedgerBound: true,
    });
  });
};
