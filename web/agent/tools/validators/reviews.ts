// Reviews of delivered media, moving a production reference to a source's
// current revision, continuity standards, and editable copies of content.
import {
  activeOf,
  createCreativeDocument,
  createProductionTable,
  createTextDocument,
  forkCreativeDraft,
  forkProductionDraft,
  getDocumentKind,
  getTextMarkdown,
  newId,
  type CreativeDocument,
  type ProductionReference,
  type ProductionTable,
} from '../../../production';
import { createNode, type NodeTypeString, type ZezazeNode } from '../../../zezaze';
import { activeRevisionOf, clone, exactKeys, isObject, isSingleEntry, isText, nonBlank, rejected, type Data, type Rejected, type ScopeEntry } from './shared';

// ---------------------------------------------------------------------------
// Media result reviews

const reviewDispositions = ['keep', 'reject', 'needs-review', 'revision-requested'];

/** The delivered media a decision is about; a node still generating has none yet. */
export function mediaIdentityOf(node: ZezazeNode): string | undefined {
  const data = node.data ?? {};
  if (data.isGenerating === true) return undefined;
  const url = (key: string) => (nonBlank(data[key]) ? (data[key] as string) : undefined);
  if (node.type === 'imageNode' || node.type === 'exportImageNode') return url('imageUrl') && `media:image:${url('imageUrl')}`;
  if (node.type === 'exportVideoNode') return url('videoUrl') && `media:video:${url('videoUrl')}`;
  if (node.type === 'exportMusicNode') return url('audioUrl') && `media:music:${url('audioUrl')}`;
  if (node.type === 'exportTtsNode') return url('audioUrl') && `media:tts:${url('audioUrl')}`;
  return undefined;
}

const isReviewEntry = (e: unknown): e is Data =>
  isObject(e) &&
  nonBlank(e.id) &&
  nonBlank(e.nodeId) &&
  nonBlank(e.sourceVersionId) &&
  nonBlank(e.reason) &&
  typeof e.disposition === 'string' &&
  reviewDispositions.includes(e.disposition) &&
  typeof e.createdAt === 'number';

export function reviewMediaResultActionVNext(node: ZezazeNode, input: unknown, threadId: string, now: number) {
  if (!isObject(input) || !exactKeys(input, ['decision', 'reason']) || (input.decision !== 'accepted' && input.decision !== 'rejected') || !nonBlank(input.reason)) {
    return rejected('invalid-input');
  }
  const sourceVersionId = mediaIdentityOf(node);
  if (!sourceVersionId) return rejected('missing-real-media');
  const existing = node.data?.reviewDecisions ?? [];
  if (!Array.isArray(existing) || !existing.every(isReviewEntry) || new Set(existing.map((e) => e.id)).size !== existing.length) {
    return rejected('invalid-existing-review-history');
  }
  const kept = existing.map((e) => ({
    id: e.id,
    nodeId: e.nodeId,
    sourceVersionId: e.sourceVersionId,
    disposition: e.disposition,
    reason: e.reason,
    createdAt: e.createdAt,
    ...(e.taskThreadId !== undefined ? { taskThreadId: e.taskThreadId } : {}),
    ...(e.sourceReviewArtifactId !== undefined ? { sourceReviewArtifactId: e.sourceReviewArtifactId } : {}),
  }));
  const decision = {
    id: newId(),
    nodeId: node.id,
    sourceVersionId,
    disposition: input.decision === 'accepted' ? 'keep' : 'reject',
    reason: (input.reason as string).trim(),
    createdAt: now,
    taskThreadId: threadId,
  };
  return { status: 'reviewed' as const, data: { ...node.data, reviewDecisions: [...kept, decision] } as Data, decision };
}

// ---------------------------------------------------------------------------
// Production reference migration

type Refs = ProductionReference[] | undefined;

/** Moves every reference naming the source at one revision to another; answers the new list and the count. */
function moveRefs(refs: Refs, sourceId: string, from: string, to: string): [ProductionReference[], number] {
  let moved = 0;
  const next = (refs ?? []).map((r) => {
    if (r.nodeId !== sourceId || r.revisionId !== from) return r;
    moved += 1;
    return { ...r, revisionId: to };
  });
  return [next, moved];
}

export function migrateProductionReferenceActionVNext(owner: ZezazeNode | undefined, source: ZezazeNode | undefined, ownerId: string, input: unknown, scope: readonly ScopeEntry[] | undefined, now: number) {
  const keys = ['ownerRevisionId', 'sourceNodeId', 'fromRevisionId', 'toRevisionId', 'ownerRowId'];
  const valid =
    isObject(input) &&
    Object.keys(input).every((k) => keys.includes(k)) &&
    ['ownerRevisionId', 'sourceNodeId', 'fromRevisionId', 'toRevisionId'].every((k) => nonBlank(input[k])) &&
    input.fromRevisionId !== input.toRevisionId &&
    (input.ownerRowId === undefined || nonBlank(input.ownerRowId));
  if (!valid) return rejected('invalid-migration-input');
  const { ownerRevisionId, sourceNodeId, fromRevisionId, toRevisionId } = input as Record<'ownerRevisionId' | 'sourceNodeId' | 'fromRevisionId' | 'toRevisionId', string>;
  const rowId = (input as Data).ownerRowId as string | undefined;
  if (!isSingleEntry(scope, ownerId, ['references'], rowId)) return rejected('change-outside-declared-scope');
  if (!owner || !source || owner.id === source.id || owner.id !== ownerId || source.id !== sourceNodeId) return rejected('missing-or-invalid-node');
  const sourceActive = activeRevisionOf(source.data ?? {});
  if (!Array.isArray(source.data?.revisions) || sourceActive?.id !== toRevisionId) return rejected('stale-source-version');
  if (owner.type === 'creativeScriptNode') {
    if (rowId !== undefined) return rejected('document-does-not-have-rows');
    const doc = owner.data as CreativeDocument;
    const active = activeOf(doc);
    if (active?.id !== ownerRevisionId) return rejected('stale-owner-version');
    const [references, count] = moveRefs(active.references, sourceNodeId, fromRevisionId, toRevisionId);
    if (count === 0) return rejected('matching-reference-not-found');
    const forked = forkCreativeDraft(doc, now);
    const data = { ...forked, revisions: forked.revisions.map((r) => (r.id === forked.activeRevisionId ? { ...r, references, updatedAt: now } : r)) };
    return { status: 'migrated' as const, data, previousRevisionId: active.id, revisionId: data.activeRevisionId, affectedReferenceCount: count };
  }
  if (owner.type !== 'storyboardWorkbenchNode') return rejected('unsupported-owner');
  const table = owner.data as ProductionTable;
  const active = activeOf(table);
  if (active?.id !== ownerRevisionId) return rejected('stale-owner-version');
  let count = 0;
  let rows = active.rows;
  let references = active.references;
  if (rowId !== undefined) {
    const row = active.rows.find((r) => r.id === rowId);
    if (!row) return rejected('owner-row-not-found');
    const [characterRefs, a] = moveRefs(row.characterRefs, sourceNodeId, fromRevisionId, toRevisionId);
    const [sceneRefs, b] = moveRefs(row.sceneRefs, sourceNodeId, fromRevisionId, toRevisionId);
    const [propRefs, c] = moveRefs(row.propRefs, sourceNodeId, fromRevisionId, toRevisionId);
    count = a + b + c;
    rows = active.rows.map((r) => (r.id === rowId ? { ...r, characterRefs, sceneRefs, propRefs } : r));
  } else [references, count] = moveRefs(active.references, sourceNodeId, fromRevisionId, toRevisionId);
  if (count === 0) return rejected('matching-reference-not-found');
  const forked = forkProductionDraft(table, now);
  const data = { ...forked, revisions: forked.revisions.map((r) => (r.id === forked.activeRevisionId ? { ...r, rows: clone(rows), references: clone(references), updatedAt: now } : r)) };
  return { status: 'migrated' as const, data, previousRevisionId: active.id, revisionId: data.activeRevisionId, affectedReferenceCount: count };
}

// ---------------------------------------------------------------------------
// Continuity standards

const continuityRoles = ['character', 'scene', 'style'];
const stableSlot = /^[a-z0-9][a-z0-9-]{1,63}$/;

export function parseContinuityStandardActionVNext(input: unknown): { status: 'ready'; slot: string; role: string; label: string } | Rejected {
  const refuse = rejected('invalid-continuity-standard-input');
  if (!isObject(input) || !exactKeys(input, ['slot', 'role', 'label']) || !isText(input.slot) || !isText(input.role) || !isText(input.label)) return refuse;
  const slot = input.slot.trim();
  if (!stableSlot.test(slot) || !nonBlank(input.label) || !continuityRoles.includes(input.role)) return refuse;
  return { status: 'ready', slot, role: input.role, label: input.label.trim() };
}

const isStandardEntry = (e: unknown): e is Data =>
  isObject(e) &&
  nonBlank(e.id) &&
  nonBlank(e.slot) &&
  nonBlank(e.label) &&
  nonBlank(e.nodeId) &&
  nonBlank(e.sourceVersionId) &&
  typeof e.role === 'string' &&
  continuityRoles.includes(e.role) &&
  (e.status === 'active' || e.status === 'superseded');

/** The formal version a standard points at: a revision, a registered asset or a generation task. */
function standardSourceOf(node: ZezazeNode): { revisionId?: string; assetId?: string; sourceVersionId: string } | undefined {
  const data = node.data ?? {};
  if (node.type === 'creativeScriptNode' || node.type === 'storyboardWorkbenchNode') {
    const id = activeRevisionOf(data)?.id;
    return isText(id) ? { revisionId: id, sourceVersionId: `revision:${id}` } : undefined;
  }
  for (const key of ['imageUrl', 'previewImageUrl', 'videoUrl', 'previewVideoUrl', 'audioUrl', 'previewAudioUrl']) {
    const value = data[key];
    if (typeof value === 'string' && value.startsWith('asset:') && value.length > 'asset:'.length) {
      const assetId = value.slice('asset:'.length);
      return { assetId, sourceVersionId: `asset:${assetId}` };
    }
  }
  const task = nonBlank(data.generationExternalTaskId) ? data.generationExternalTaskId : nonBlank(data.generationJobId) ? data.generationJobId : undefined;
  return task ? { sourceVersionId: `generation:${task}` } : undefined;
}

/** Throws on a refusal; answers every node with its standards normalised, the new one on the source. */
export function applyContinuityStandard(
  nodes: readonly ZezazeNode[],
  request: { nodeId: string; slot: string; role: string; label: string; taskThreadId: string },
  now: number,
): { nodes: ZezazeNode[]; standard: Data; superseded: Data[] } {
  const source = nodes.find((n) => n.id === request.nodeId);
  if (!source) throw new Error('Continuity standard source node does not exist');
  if (!stableSlot.test(request.slot)) throw new Error('Continuity standard slot must be a stable lowercase identifier');
  if (!continuityRoles.includes(request.role) || !nonBlank(request.label)) throw new Error('Continuity standard requires a supported role and label');
  const version = standardSourceOf(source);
  if (!version) throw new Error('Continuity standard requires a registered asset, generation result, or formal revision');
  const standard: Data = {
    id: newId(),
    slot: request.slot,
    role: request.role,
    label: request.label.trim(),
    nodeId: source.id,
    ...(version.assetId !== undefined ? { assetId: version.assetId } : {}),
    ...(version.revisionId !== undefined ? { revisionId: version.revisionId } : {}),
    sourceVersionId: version.sourceVersionId,
    status: 'active',
    createdAt: now,
    createdByTaskThreadId: request.taskThreadId,
  };
  const superseded: Data[] = [];
  const next = nodes.map((node) => {
    const present = node.data !== undefined && 'continuityStandards' in node.data;
    if (!present && node.id !== source.id) return node;
    const raw = Array.isArray(node.data.continuityStandards) ? (node.data.continuityStandards as unknown[]) : [];
    const ids = new Set<string>();
    const entries = raw.filter(isStandardEntry).filter((e) => !ids.has(e.id as string) && ids.add(e.id as string));
    const normalised = entries.map((e) => {
      if (e.slot !== request.slot || e.status !== 'active') return e;
      const old = { ...e, status: 'superseded', supersededAt: now };
      superseded.push(old);
      return old;
    });
    return { ...node, data: { ...node.data, continuityStandards: node.id === source.id ? [...normalised, standard] : normalised } };
  });
  return { nodes: next, standard, superseded };
}

// ---------------------------------------------------------------------------
// Editable copies

const pick = (data: Data, keys: readonly string[]) => Object.fromEntries(keys.filter((k) => data[k] !== undefined).map((k) => [k, clone(data[k])]));
const extraParamsOf = (data: Data) => (isObject(data.extraParams) ? clone(data.extraParams) : {});
const defaultsOf = (type: NodeTypeString) => createNode(type, { x: 0, y: 0 }).data as Data;

export function duplicateEditableContentActionVNext(source: ZezazeNode, input: unknown, now: number) {
  if (!isObject(input) || !exactKeys(input, ['title']) || !nonBlank(input.title)) return rejected('invalid-duplicate-input');
  const title = input.title.trim();
  const data = source.data ?? {};
  const type = source.type as NodeTypeString;
  const result = (copy: Data) => ({ status: 'duplicated' as const, type, title, data: { ...copy, displayName: title } });
  switch (source.type) {
    case 'textNode':
      return result(createTextDocument(getTextMarkdown(data), now));
    case 'creativeScriptNode': {
      const doc = data as CreativeDocument;
      const active = activeOf(doc);
      const fresh = createCreativeDocument(getDocumentKind(doc), now);
      const copy = {
        ...fresh,
        revisions: fresh.revisions.map((r) => ({
          ...r,
          title,
          sections: clone(active?.sections ?? []),
          shots: clone(active?.shots ?? []),
          references: clone(active?.references ?? []),
        })),
      };
      return result(copy);
    }
    case 'storyboardWorkbenchNode': {
      const active = activeOf(data as ProductionTable);
      const fresh = createProductionTable(now);
      const copy = {
        ...fresh,
        ...(data.creativeProjectKind !== undefined ? { creativeProjectKind: data.creativeProjectKind } : {}),
        revisions: fresh.revisions.map((r) => ({
          ...r,
          rows: clone(active?.rows ?? []),
          references: clone(active?.references ?? []),
          scriptSourceBindings: clone(active?.scriptSourceBindings ?? []),
        })),
      };
      return result(copy);
    }
    case 'imageNode':
      return result({ ...defaultsOf(type), ...pick(data, ['prompt', 'model', 'size', 'aspectRatio', 'requestAspectRatio']), extraParams: extraParamsOf(data) });
    case 'storyboardGenNode': {
      const frames = Array.isArray(data.frames) ? (data.frames as Data[]) : [];
      return result({
        ...defaultsOf(type),
        ...pick(data, ['gridRows', 'gridCols', 'model', 'size', 'aspectRatio', 'requestAspectRatio', 'promptTemplateId']),
        frames: frames.map((f) => ({ id: newId(), description: f.description, referenceIndex: f.referenceIndex ?? null })),
        extraParams: extraParamsOf(data),
      });
    }
    case 'videoGenNode':
      return result({
        ...defaultsOf(type),
        ...pick(data, ['prompt', 'model', 'duration', 'aspectRatio', 'fps', 'size', 'requestAspectRatio', 'imageMode', 'generateAudio', 'resolution']),
        extraParams: extraParamsOf(data),
      });
    case 'musicGenNode':
      return result({ ...defaultsOf(type), ...pick(data, ['prompt', 'style', 'model', 'mode', 'vocalGender', 'sampleRate', 'bitrate']), extraParams: extraParamsOf(data) });
    case 'ttsGenNode':
      return result({ ...defaultsOf(type), ...pick(data, ['prompt', 'model', 'mode', 'voiceId', 'voice2Id', 'speed']), extraParams: extraParamsOf(data) });
    case 'director3dNode': {
      const actors = Array.isArray(data.actors) ? (data.actors as Data[]) : [];
      return result({ ...defaultsOf(type), actors: actors.map((a) => ({ ...clone(a), id: newId() })), ...pick(data, ['cameraPosition', 'cameraQuaternion', 'cameraFov']) });
    }
    default:
      return rejected('unsupported-duplicate-source');
  }
}
