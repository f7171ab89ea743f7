// Generation drafts: a new image, video, music or speech draft of a registered
// model setting, the settings change of an image draft, storyboard drafts, and
// the drafts prepared from chosen rows of a production table.
import { listImageModels, listMusicModels, listTtsModels, listVideoModels, voiceListOf, type ImageModelDefinition } from '../../../generation';
import { activeOf, compositionFrameText, compositionGridShape, isProductionTable, updateRowProduction } from '../../../production';
import { createNode, type NodeTypeString } from '../../../zezaze';
import { isModelOptionSupported } from '../executor/actionChecks';
import { exactKeys, isObject, isOneOf, isSingleEntry, isText, isWhole, keysWithin, nonBlank, rejected, type Data, type Rejected, type ScopeEntry } from './shared';

const values = (options: readonly { value: unknown }[] | undefined) => (options ?? []).map((o) => String(o.value));
/** A stored size first goes through the model's old names for its resolutions. */
const sizeOf = (model: ImageModelDefinition, size: string) => model.legacyResolutionAliases?.[size] ?? size;
const imageModel = (id: unknown) => listImageModels().find((m) => m.id === id);
const offers = (model: ImageModelDefinition, size: string, ratio: string) => values(model.resolutions).includes(sizeOf(model, size)) && values(model.aspectRatios).includes(ratio);

export function createImageDraftActionVNext(input: unknown) {
  if (!isObject(input) || !keysWithin(input, ['title', 'prompt', 'modelId', 'size', 'aspectRatio'])) return rejected('invalid-input');
  if (!nonBlank(input.title)) return rejected('invalid-title');
  if (!nonBlank(input.prompt)) return rejected('invalid-prompt');
  const model = imageModel(input.modelId);
  if (!model) return rejected('unregistered-model');
  const size = isText(input.size) ? sizeOf(model, input.size) : '';
  if (!values(model.resolutions).includes(size)) return rejected('invalid-size');
  if (!isText(input.aspectRatio) || !values(model.aspectRatios).includes(input.aspectRatio)) return rejected('invalid-aspect-ratio');
  const title = input.title.trim();
  const prompt = input.prompt.trim();
  const data: Data = { displayName: title, prompt, model: model.id, size, aspectRatio: input.aspectRatio, requestAspectRatio: input.aspectRatio, imageUrl: '', agentGenerationMedia: 'image' };
  return { status: 'created' as const, title, prompt, modelId: model.id, data };
}

const configureFields: Record<string, string> = { modelId: 'model', size: 'size', aspectRatio: 'aspectRatio' };

export function configureImageDraftActionVNext(draft: Data, input: unknown, scope: readonly ScopeEntry[] | undefined, targetId: string) {
  const keys = isObject(input) ? Object.keys(input) : [];
  if (!isObject(input) || keys.length === 0 || !keysWithin(input, Object.keys(configureFields)) || !keys.every((k) => nonBlank(input[k]))) return rejected('invalid-input');
  const declared = keys.map((k) => configureFields[k]!).sort();
  if (!isSingleEntry(scope, targetId, declared)) return rejected('invalid-scope');
  const text = (value: unknown) => (isText(value) ? value : undefined);
  const model = imageModel(input.modelId ?? draft.model);
  const size = text(input.size) ?? text(draft.size) ?? '';
  const ratio = text(input.aspectRatio) ?? text(draft.requestAspectRatio) ?? text(draft.aspectRatio) ?? '';
  if (!model || !offers(model, size, ratio)) return rejected('unsupported-model-setting');
  const data: Data = { ...draft, model: model.id, size: sizeOf(model, size), ...(input.aspectRatio !== undefined ? { aspectRatio: ratio, requestAspectRatio: ratio } : {}) };
  const unchanged = data.model === draft.model && data.size === draft.size && data.aspectRatio === draft.aspectRatio && data.requestAspectRatio === draft.requestAspectRatio;
  if (unchanged) return rejected('no-change');
  return { status: 'updated' as const, data, changedFields: declared };
}

const mediaKeys = {
  video: ['title', 'prompt', 'modelId', 'duration', 'aspectRatio', 'size', 'imageMode'],
  music: ['title', 'prompt', 'style', 'modelId', 'mode', 'vocalGender', 'sampleRate', 'bitrate'],
  tts: ['title', 'prompt', 'modelId', 'mode', 'voiceId', 'voice2Id', 'speed'],
} as const;
const mediaTypes: Record<keyof typeof mediaKeys, NodeTypeString> = { video: 'videoGenNode', music: 'musicGenNode', tts: 'ttsGenNode' };
const idle = { isGenerating: false, generationExternalTaskId: null, generationError: null };

export function createMediaDraftActionVNext(kind: keyof typeof mediaKeys, input: unknown): { status: 'created'; kind: string; title: string; data: Data } | Rejected {
  const invalid = rejected('invalid-input');
  if (!isObject(input) || !nonBlank(input.title) || !nonBlank(input.modelId) || !isText(input.prompt) || !exactKeys(input, mediaKeys[kind])) return invalid;
  const title = input.title.trim();
  const defaults = createNode(mediaTypes[kind], { x: 0, y: 0 }).data;
  const made = (data: Data) => ({ status: 'created' as const, kind, title, data: { ...defaults, displayName: title, prompt: input.prompt, model: input.modelId, ...data, ...idle } });
  if (kind === 'video') {
    const { duration, aspectRatio, size, imageMode } = input;
    if (!nonBlank(input.prompt) || !isWhole(duration) || duration <= 0 || !nonBlank(aspectRatio) || !nonBlank(size) || !nonBlank(imageMode)) return invalid;
    const model = listVideoModels().find((m) => m.id === input.modelId);
    if (!model) return rejected('unregistered-model');
    const supported =
      values(model.supportedDurations).includes(String(duration)) &&
      values(model.aspectRatios).includes(aspectRatio) &&
      values(model.resolutions).includes(size) &&
      values(model.supportedImageModes).includes(imageMode);
    if (!supported) return rejected('unsupported-setting');
    return made({ duration, aspectRatio, requestAspectRatio: aspectRatio, size, imageMode });
  }
  if (kind === 'music') {
    const { style, mode, vocalGender, sampleRate, bitrate } = input;
    if (!nonBlank(style) || (mode !== 'song' && mode !== 'instrumental') || !isOneOf(['auto', 'm', 'f'], vocalGender) || !isText(sampleRate) || !isText(bitrate)) return invalid;
    const model = listMusicModels().find((m) => m.id === input.modelId);
    if (!model) return rejected('unregistered-model');
    // A key the schema lacks may still carry a default; without either only "auto" passes.
    const accepts = (key: string, value: unknown) =>
      model.extraParamsSchema?.some((s) => s.key === key) ? isModelOptionSupported(model.extraParamsSchema, key, value) : model.defaultExtraParams?.[key] !== undefined ? model.defaultExtraParams[key] === value : value === 'auto';
    if (!accepts('vocal_gender', vocalGender) || !accepts('sample_rate', sampleRate) || !accepts('bitrate', bitrate)) return rejected('unsupported-setting');
    return made({ style, mode, vocalGender, sampleRate, bitrate });
  }
  const { mode, voiceId, voice2Id, speed } = input;
  const dual = mode === 'dual';
  const shaped =
    nonBlank(input.prompt) &&
    (mode === 'single' || dual) &&
    nonBlank(voiceId) &&
    nonBlank(speed) &&
    (dual ? nonBlank(voice2Id) && voice2Id !== voiceId : voice2Id === undefined || (isText(voice2Id) && voice2Id.trim() === ''));
  if (!shaped) return invalid;
  const model = listTtsModels().find((m) => m.id === input.modelId);
  if (!model) return rejected('unregistered-model');
  const voices = voiceListOf(model.id).ids;
  const supported = voices.includes(voiceId) && (!dual || (isText(voice2Id) && voices.includes(voice2Id) && model.supportsDualMode)) && values(model.supportedSpeeds).includes(speed);
  if (!supported) return rejected('unsupported-setting');
  return made({ mode, voiceId, voice2Id: isText(voice2Id) ? voice2Id : '', speed });
}

// ---------------------------------------------------------------------------
// Storyboard drafts: frame patches and settings

const isFrameChange = (c: unknown): c is Data =>
  isObject(c) &&
  Object.keys(c).length > 0 &&
  keysWithin(c, ['description', 'referenceIndex']) &&
  (!('description' in c) || nonBlank(c.description)) &&
  (!('referenceIndex' in c) || c.referenceIndex === null || (isWhole(c.referenceIndex) && c.referenceIndex >= 0));
const isFramePatch = (p: unknown): p is { frameId: string; changes: Data } => isObject(p) && exactKeys(p, ['frameId', 'changes']) && nonBlank(p.frameId) && isFrameChange(p.changes);

export function patchStoryboardFramesActionVNext(draft: Data, input: unknown, scope: readonly ScopeEntry[] | undefined, targetId: string) {
  const typed: unknown[] = isObject(input) && exactKeys(input, ['patches']) && Array.isArray(input.patches) ? input.patches : [];
  if (typed.length === 0 || !typed.every(isFramePatch) || new Set(typed.map((p) => p.frameId)).size !== typed.length) return rejected('invalid-input');
  const entries = scope ?? [];
  const scoped =
    entries.length === typed.length &&
    typed.every((p) => {
      const entry = entries.filter((e) => e.rowId === p.frameId);
      return entry.length === 1 && isSingleEntry(entry, targetId, Object.keys(p.changes), p.frameId);
    });
  if (!scoped) return rejected('invalid-scope');
  const frames: unknown[] = Array.isArray(draft.frames) ? draft.frames : [];
  if (!typed.every((p) => frames.some((f) => isObject(f) && f.id === p.frameId))) return rejected('invalid-frame');
  const byId = new Map<unknown, Data>(typed.map((p) => [p.frameId, p.changes]));
  const data = { ...draft, frames: frames.map((f) => (isObject(f) && byId.has(f.id) ? { ...f, ...byId.get(f.id) } : f)) };
  return { status: 'updated' as const, data, changedFrameIds: typed.map((p) => p.frameId) };
}

const gridValue = (v: unknown): v is number => isWhole(v) && v >= 1 && v <= 9;

export function configureStoryboardDraftActionVNext(draft: Data, input: unknown, scope: readonly ScopeEntry[] | undefined, targetId: string) {
  const keys = isObject(input) ? Object.keys(input) : [];
  if (!isObject(input) || keys.length === 0 || !keysWithin(input, ['gridRows', 'gridCols', 'modelId', 'size', 'requestAspectRatio'])) return rejected('invalid-input');
  if (('gridRows' in input && !gridValue(input.gridRows)) || ('gridCols' in input && !gridValue(input.gridCols))) return rejected('invalid-input');
  const modelKeys = ['modelId', 'size', 'requestAspectRatio'];
  const named = modelKeys.filter((k) => k in input);
  if (named.length !== 0 && (named.length !== 3 || !named.every((k) => nonBlank(input[k])))) return rejected('invalid-input');
  const declared = [...keys.filter((k) => k === 'gridRows' || k === 'gridCols'), ...(named.length ? ['model', 'size', 'requestAspectRatio'] : [])].sort();
  if (!isSingleEntry(scope, targetId, declared)) return rejected('invalid-scope');
  const data: Data = { ...draft };
  if ('gridRows' in input) data.gridRows = input.gridRows;
  if ('gridCols' in input) data.gridCols = input.gridCols;
  if (named.length) {
    const model = imageModel(input.modelId);
    if (!model || !offers(model, String(input.size), String(input.requestAspectRatio))) return rejected('unsupported-model-setting');
    Object.assign(data, { model: model.id, size: sizeOf(model, String(input.size)), requestAspectRatio: input.requestAspectRatio });
  }
  return { status: 'updated' as const, data, changedFields: declared };
}

// ---------------------------------------------------------------------------
// A storyboard draft derived from production table rows

const frameLines: [string, string][] = [
  ['scene', '场景'],
  ['shotSize', '景别'],
  ['camera', '镜头'],
  ['visualDescription', '画面'],
  ['dialogue', '台词/旁白'],
  ['soundDirection', '声音'],
];
const gridFor = (n: number): [number, number] => (n <= 1 ? [1, 1] : n === 2 ? [1, 2] : n <= 4 ? [2, 2] : n <= 6 ? [2, 3] : [3, 3]);

export function deriveStoryboardDraftActionVNext(tableId: string, table: Data, input: unknown, now: number) {
  if (!isObject(input) || !keysWithin(input, ['title', 'selectedRowIds']) || !nonBlank(input.title)) return rejected('invalid-input');
  const given: unknown = input.selectedRowIds;
  const selected = Array.isArray(given) && given.every(nonBlank) && new Set(given).size === given.length ? given : undefined;
  if (given !== undefined && !selected) return rejected('invalid-input');
  const revisions = Array.isArray(table.revisions) ? table.revisions.filter(isObject) : [];
  const active = revisions.find((r) => r.id === table.activeRevisionId) ?? revisions[0];
  const rows = Array.isArray(active?.rows) ? active.rows.filter(isObject) : [];
  if (selected && !selected.every((id) => rows.some((r) => r.id === id))) return rejected('invalid-source-rows');
  const chosen = selected ? selected.map((id) => rows.find((r) => r.id === id)).filter((r) => r !== undefined) : rows;
  const described = chosen
    .map((row) => ({ row, text: frameLines.filter(([k]) => nonBlank(row[k])).map(([k, label]) => `${label}：${String(row[k]).trim()}`).join('\n') }))
    .filter((f) => f.text !== '')
    .slice(0, 9);
  if (!active || described.length === 0) return rejected('empty-source');
  const [gridRows, gridCols] = gridFor(described.length);
  const defaults = createNode('storyboardGenNode', { x: 0, y: 0 }).data;
  const sourceRowIds = described.map((f) => String(f.row.id));
  const data: Data = {
    ...defaults,
    displayName: input.title.trim(),
    gridRows,
    gridCols,
    frames: described.map((f) => ({ id: crypto.randomUUID(), description: f.text, referenceIndex: null })),
    workbenchSourceBinding: { sourceNodeId: tableId, sourceRevisionId: active.id, rowIds: sourceRowIds, createdAt: now },
  };
  return { status: 'derived' as const, data, sourceRevisionId: String(active.id), sourceRowIds };
}

const ratioText = /^\d+(\.\d+)?:\d+(\.\d+)?$/;

export function prepareStoryboardGridPreviewActionVNext(draft: Data, input: unknown, scope: readonly ScopeEntry[] | undefined, targetId: string) {
  if (!isObject(input) || Object.keys(input).length !== 0) return rejected('invalid-preview-input');
  if (!isSingleEntry(scope, targetId, ['derivedResult'])) return rejected('invalid-change-scope');
  const { gridRows, gridCols } = draft;
  const frames = Array.isArray(draft.frames) ? draft.frames.length : 0;
  if (!gridValue(gridRows) || !gridValue(gridCols) || frames < 1 || frames > gridRows * gridCols) return rejected('invalid-storyboard-grid');
  const ratio = [draft.requestAspectRatio, draft.aspectRatio].find((r): r is string => typeof r === 'string' && ratioText.test(r));
  return {
    status: 'prepared' as const,
    gridRows,
    gridCols,
    resolution: nonBlank(draft.size) ? draft.size : '1K',
    aspectRatio: ratio ?? '16:9',
  };
}

// ---------------------------------------------------------------------------
// Drafts prepared from chosen rows of a production table: a long-format or
// presentation storyboard over several rows, and a keyframe image for one

/** The table, its active revision and that revision's rows, when the data hold a whole table. */
const rowsOfActive = (table: Data) => {
  const whole = isProductionTable(table) ? table : undefined;
  const active = whole ? activeOf(whole) : undefined;
  return { table: whole, active, rows: active?.rows ?? [] };
};
const isDownstreamScope = (scope: readonly ScopeEntry[] | undefined, tableId: string, rowIds: readonly string[]) =>
  (scope ?? []).length === rowIds.length && rowIds.every((rowId, i) => isSingleEntry([scope![i]!], tableId, ['downstream'], rowId));
const validRowIds = (ids: unknown): ids is string[] =>
  Array.isArray(ids) && ids.length >= 2 && ids.length <= 9 && ids.every(nonBlank) && new Set(ids).size === ids.length;
const offeredModel = (input: Data) => {
  const model = imageModel(input.modelId);
  return model && isText(input.size) && isText(input.aspectRatio) && offers(model, input.size, input.aspectRatio) ? model : undefined;
};

interface CompositionPlan {
  tableId: string;
  revisionId: string;
  rows: Data[];
  title: string;
  artifactKind: string;
  model: ImageModelDefinition;
  size: string;
  aspectRatio: string;
  now: number;
}

function composedDraft(plan: CompositionPlan) {
  const defaults = createNode('storyboardGenNode', { x: 0, y: 0 }).data;
  const rowIds = plan.rows.map((r) => String(r.id));
  const data: Data = {
    ...defaults,
    displayName: plan.title.trim(),
    ...compositionGridShape(plan.artifactKind, plan.rows.length),
    frames: plan.rows.map((row) => ({ id: crypto.randomUUID(), description: compositionFrameText(plan.artifactKind, row), referenceIndex: null })),
    model: plan.model.id,
    size: sizeOf(plan.model, plan.size),
    requestAspectRatio: plan.aspectRatio,
    workbenchSourceBinding: { sourceNodeId: plan.tableId, sourceRevisionId: plan.revisionId, rowIds, artifactKind: plan.artifactKind, createdAt: plan.now },
  };
  return { status: 'prepared' as const, sourceRevisionId: plan.revisionId, rowIds, artifactKind: plan.artifactKind, data };
}

export type CompositionDraftResult = ReturnType<typeof composedDraft> | Rejected;

const compositionKeys = ['targetRevisionId', 'rowIds', 'title', 'artifactKind', 'modelId', 'size', 'aspectRatio'];
const detailPageFields = ['scene', 'visualDescription', 'dialogue'];

export function prepareVisualCompositionDraftActionVNext(tableId: string, table: Data, input: unknown, scope: readonly ScopeEntry[] | undefined, now: number): CompositionDraftResult {
  if (!isObject(input) || !keysWithin(input, compositionKeys)) return rejected('invalid-input');
  const { active, rows } = rowsOfActive(table);
  if (!active || active.id !== input.targetRevisionId) return rejected('stale-source-revision');
  if (!validRowIds(input.rowIds)) return rejected('invalid-row-ids');
  const chosen = input.rowIds.map((id) => rows.find((r) => r.id === id));
  const picked = chosen.filter((r) => r !== undefined);
  if (picked.length !== chosen.length) return rejected('missing-row');
  if (!picked.every((r) => nonBlank(r.imagePrompt))) return rejected('missing-image-prompt');
  if (!nonBlank(input.title)) return rejected('invalid-title');
  const kind = input.artifactKind;
  if (kind !== 'long-poster' && kind !== 'product-detail-page') return rejected('invalid-artifact-kind');
  if (kind === 'product-detail-page' && (table.creativeProjectKind !== 'product-detail-page' || !picked.every((r) => detailPageFields.every((f) => nonBlank(r[f]))))) {
    return rejected('incomplete-product-detail-section');
  }
  const model = offeredModel(input);
  if (!model) return rejected('unsupported-model-configuration');
  if (!isDownstreamScope(scope, tableId, input.rowIds)) return rejected('invalid-change-scope');
  return composedDraft({ tableId, revisionId: active.id, rows: picked, title: input.title, artifactKind: kind, model, size: String(input.size), aspectRatio: String(input.aspectRatio), now });
}

const presentationKeys = compositionKeys.filter((k) => k !== 'artifactKind');
const pageFields = ['scene', 'visualDescription', 'dialogue', 'imagePrompt'];

export function preparePresentationDraftActionVNext(tableId: string, table: Data, input: unknown, scope: readonly ScopeEntry[] | undefined, now: number): CompositionDraftResult {
  if (!isObject(input) || !keysWithin(input, presentationKeys)) return rejected('invalid-input');
  if (table.creativeProjectKind !== 'presentation') return rejected('invalid-presentation-source');
  const { active, rows } = rowsOfActive(table);
  if (!active || active.id !== input.targetRevisionId) return rejected('stale-source-revision');
  if (!validRowIds(input.rowIds)) return rejected('invalid-row-ids');
  const found = input.rowIds.map((id) => rows.find((r) => r.id === id));
  const pages = found.filter((p) => p !== undefined).filter((p) => pageFields.every((f) => nonBlank(p[f])));
  if (pages.length !== found.length) return rejected('incomplete-presentation-page');
  const model = offeredModel(input);
  if (!nonBlank(input.title) || !model) return rejected('unsupported-presentation-configuration');
  if (!isDownstreamScope(scope, tableId, input.rowIds)) return rejected('invalid-change-scope');
  return composedDraft({ tableId, revisionId: active.id, rows: pages, title: input.title, artifactKind: 'presentation', model, size: String(input.size), aspectRatio: String(input.aspectRatio), now });
}

const downstreamKeys = ['targetRevisionId', 'rowId', 'title', 'modelId', 'size', 'aspectRatio'];

export function prepareDownstreamImageDraftActionVNext(tableId: string, table: Data, input: unknown, scope: readonly ScopeEntry[] | undefined, now: number) {
  if (!isObject(input) || !keysWithin(input, downstreamKeys)) return rejected('invalid-input');
  const { table: whole, active, rows } = rowsOfActive(table);
  if (!whole || !active || active.id !== input.targetRevisionId) return rejected('stale-source-revision');
  const row = rows.find((r) => r.id === input.rowId);
  if (!row) return rejected('missing-row');
  const rowId = String(row.id);
  if (!isSingleEntry(scope, tableId, ['downstream'], rowId)) return rejected('invalid-change-scope');
  if (!nonBlank(row.imagePrompt)) return rejected('missing-image-prompt');
  const prompt = row.imagePrompt.trim();
  const image = createImageDraftActionVNext({ title: input.title, prompt, modelId: input.modelId, size: input.size, aspectRatio: input.aspectRatio });
  if (image.status !== 'created') return rejected(`image-draft-${image.reasonCode}`);
  const sourceData = updateRowProduction(whole, row, { status: 'ready' }, now);
  const imageData: Data = {
    ...image.data,
    agentProductionReferences: [{ nodeId: tableId, revisionId: active.id, rowId, label: nonBlank(row.shotNumber) ? row.shotNumber : rowId, roles: ['keyframe'] }],
    keyframeWorkbenchSourceBinding: { sourceNodeId: tableId, sourceRevisionId: active.id, rowId, createdAt: now },
  };
  return { status: 'prepared' as const, sourceData, sourceRevisionId: active.id, rowId, rowIds: [rowId], prompt, imageData };
}
