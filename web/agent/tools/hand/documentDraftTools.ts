// Direct tools for creative documents, branch revision of a used prompt, the
// composition workbench and storyboard drafts, each carried out through the
// action executor as this call's one receipted, undoable change.
import { createSpecializedDocumentActionVNext } from '../validators/documents';
import { isObject, nonBlank, type Data } from '../validators/shared';
import type { AgentTool } from '../../runtime/loop/minimalAgentRunner';
import { atVersion, executorTool, recorded, sameCanvasTwice } from './executorTools';
import type { MainBrainReliableHand } from './canvasHand';
import { argumentsOf, fail, handPlan, objectSchema, operationIdOf, requiredText, text } from './toolArguments';
import { boundToolDescription } from '../bindings';
import { prepareHandoffPackageDocument } from '../executor/actionChecks';

const documentKinds = ['creative-brief', 'literary-script', 'shot-script', 'story-bible'];
const openList = { type: 'array', items: { type: 'object' } };
const documentProperties = { title: text, documentKind: { type: 'string', enum: documentKinds }, creationReason: text, sections: openList, shots: openList };

/** A document's title, kind, reason and its sections or shots; the hand-off package has its own tool. */
function documentInput(args: Data, invalid: string): Data {
  if (!documentKinds.includes(String(args.documentKind))) fail(invalid);
  const input: Data = { title: args.title, documentKind: args.documentKind, creationReason: args.creationReason };
  for (const key of ['sections', 'shots']) if (args[key] !== undefined) input[key] = args[key];
  return input;
}

const documentResult = (hand: MainBrainReliableHand, objectId: string, code: string) => {
  const read = hand.readCreativeDocument(objectId);
  if (!read || read.content.trim() === '') return fail(code);
  return { objectId, version: read.version, title: read.title, content: read.content };
};

export function createSpecializedDocumentTool(hand: MainBrainReliableHand): AgentTool {
  const codes = 'main-brain-specialized-document';
  const keys = Object.keys(documentProperties);
  return executorTool(hand, {
    name: 'create_specialized_creative_document',
    capabilityId: 'zezaze.creative-document.specialized.create',
    rule: 'Parameter rule: one populated creative brief, literary script, shot script or story bible with its sections or shots; a hand-off package has its own tool.',
    parameters: objectSchema(documentProperties, ['title', 'documentKind', 'creationReason']),
    codes,
    operation: 'create',
    expected: 'Create one populated editable creative document.',
    forbidden: 'Do not change any existing canvas object, create media or submit generation.',
    field: 'mainBrainResult',
    parse(raw) {
      const args = argumentsOf(raw, keys, `${codes}-arguments-invalid`, `${codes}-arguments-invalid`);
      const input = documentInput(args, `${codes}-arguments-invalid`);
      const planned = createSpecializedDocumentActionVNext(input, hand.currentTime());
      if (planned.status !== 'created') fail(`${codes}-rejected:${planned.reasonCode}`);
      return input;
    },
    planTargets: () => [],
    write(h, input) {
      sameCanvasTwice(h, `${codes}-source-version-drift`);
      return { capabilityId: 'zezaze.creative-document.specialized.create', operation: 'create', targets: [], input, changeScope: [] };
    },
    branchRejection: 'specialized-creative-document-create-rejected',
    async record(h, { fact }, input, operationId) {
      const result = documentResult(h, String(fact.value.targetId), `${codes}-empty`);
      if (result.title !== String(input.title).trim()) fail(`${codes}-post-write-verification-failed`);
      return recorded(h, operationId, 'main-brain-creative-document-create', `${h.projectId}:${result.objectId}:${result.version}`, { nodes: [result.objectId], revisions: [result.version] }, 'mainBrainResult', result, `${codes}-reversibility-not-recorded`);
    },
  });
}

export function deriveSpecializedDocumentTool(hand: MainBrainReliableHand): AgentTool {
  const codes = 'main-brain-specialized-document-derive';
  const keys = ['sourceId', 'sourceVersion', ...Object.keys(documentProperties)];
  return executorTool(hand, {
    name: 'derive_specialized_creative_document',
    capabilityId: 'zezaze.creative-document.derive',
    rule: 'Parameter rule: one populated document of a different kind from one current formal document at its version, keeping the source revision binding and a visible conversion relationship.',
    parameters: objectSchema({ sourceId: text, sourceVersion: text, ...documentProperties }, ['sourceId', 'sourceVersion', 'title', 'documentKind', 'creationReason']),
    codes,
    operation: 'derive',
    expected: 'Create one document of another kind bound to this source revision.',
    forbidden: 'Do not change the source document or any other canvas object.',
    field: 'mainBrainResult',
    parse(raw) {
      const args = argumentsOf(raw, keys, `${codes}-arguments-invalid`, `${codes}-arguments-invalid`);
      return { sourceId: requiredText(args, 'sourceId'), sourceVersion: requiredText(args, 'sourceVersion'), input: documentInput(args, `${codes}-arguments-invalid`) };
    },
    planTargets: (p) => [{ targetId: p.sourceId, version: p.sourceVersion }],
    write(h, p) {
      const source = h.readCreativeDocument(p.sourceId);
      if (!source || source.version !== p.sourceVersion) fail(`${codes}-source-version-drift`);
      return { capabilityId: 'zezaze.creative-document.derive', operation: 'derive', targets: [{ targetId: p.sourceId, version: p.sourceVersion }], input: p.input, changeScope: [{ targetId: p.sourceId, fields: ['source'] }] };
    },
    branchRejection: 'creative-document-derive-rejected',
    async record(h, { fact }, p, operationId) {
      const result = documentResult(h, String(fact.value.targetId), `${codes}-post-write-verification-failed`);
      const fingerprint = `${h.projectId}:${p.sourceId}:${p.sourceVersion}:${result.objectId}:${result.version}`;
      return recorded(h, operationId, 'main-brain-creative-document-create', fingerprint, { nodes: [p.sourceId, result.objectId], revisions: [p.sourceVersion, result.version] }, 'mainBrainResult', result, `${codes}-receipt-not-recorded`);
    },
  });
}

export function updateScriptSectionTool(hand: MainBrainReliableHand): AgentTool {
  const codes = 'main-brain-script-patch';
  const keys = ['objectId', 'targetRevisionId', 'sectionId', 'content'];
  return executorTool(hand, {
    name: 'update_literary_script_section',
    capabilityId: 'zezaze.creative-document.patch',
    rule: 'Parameter rule: the body of exactly one observed section, with the document, revision and section ids from a current read.',
    parameters: objectSchema({ objectId: text, targetRevisionId: text, sectionId: text, content: text }, keys),
    codes,
    operation: 'update',
    expected: 'Replace only the body of this section as a new document revision.',
    forbidden: 'Do not change other sections, the title or any other canvas object.',
    field: 'mainBrainResult',
    parse(raw) {
      const args = argumentsOf(raw, keys, `${codes}-arguments-invalid`);
      if (typeof args.content !== 'string') fail('main-brain-write-arguments-invalid:content');
      return { objectId: requiredText(args, 'objectId'), targetRevisionId: requiredText(args, 'targetRevisionId'), sectionId: requiredText(args, 'sectionId'), content: args.content as string };
    },
    planTargets: (p) => [{ targetId: p.objectId, version: p.targetRevisionId }],
    write(h, p) {
      if (h.readZezazeNode(h.projectId, p.objectId)?.node.type !== 'creativeScriptNode') fail(`${codes}-target-missing`);
      if (h.readCreativeDocument(p.objectId)?.version !== p.targetRevisionId) fail(`${codes}-rejected:stale-target-version`);
      return {
        capabilityId: 'zezaze.creative-document.patch',
        operation: 'update',
        targets: [{ targetId: p.objectId, version: p.targetRevisionId }],
        input: { targetRevisionId: p.targetRevisionId, patches: [{ sectionId: p.sectionId, content: p.content }] },
        changeScope: [{ targetId: p.objectId, rowId: p.sectionId, fields: ['content'] }],
      };
    },
    branchRejection: 'creative-document-patch-rejected',
    async record(h, { fact }, p, operationId) {
      const read = h.readCreativeDocument(p.objectId);
      if (!read || read.version !== fact.version) fail(`${codes}-post-write-verification-failed`);
      const result = { objectId: p.objectId, version: read!.version, title: read!.title, content: read!.content };
      const fingerprint = `${h.projectId}:${p.objectId}:${p.targetRevisionId}:${p.sectionId}:${read!.version}`;
      return recorded(h, operationId, 'main-brain-creative-document-update', fingerprint, { nodes: [p.objectId], revisions: [p.targetRevisionId, read!.version] }, 'mainBrainResult', result, `${codes}-receipt-not-recorded`);
    },
  });
}

export function branchRevisePromptTool(hand: MainBrainReliableHand): AgentTool {
  const codes = 'main-brain-generation-prompt-revise';
  const keys = ['objectId', 'targetRevisionId', 'content', 'title'];
  return executorTool(hand, {
    name: 'branch_revise_generation_prompt',
    capabilityId: 'zezaze.generation-prompt.revise',
    rule: 'Parameter rule: only a prompt note that already feeds a generation node through a transmitting generation-text-slot input; the replacement is a complete prompt, never a fragment, diff or commentary.',
    parameters: objectSchema({ objectId: text, targetRevisionId: text, content: text, title: text }, ['objectId', 'targetRevisionId', 'content']),
    codes,
    operation: 'update',
    expected: 'Create a new independent note with the complete prompt, switch the original note and its generation-text-slot edges to preview, and add a transmitting edge to each bound generation node.',
    forbidden: 'Do not change the body of the original note or any other canvas object.',
    field: 'mainBrainGenerationPromptRevisionResult',
    parse(raw) {
      const args = argumentsOf(raw, keys, `${codes}-arguments-invalid`);
      if (!nonBlank(args.content)) fail('main-brain-write-arguments-invalid:content');
      const title = args.title === undefined ? undefined : requiredText(args, 'title');
      return { objectId: requiredText(args, 'objectId'), targetRevisionId: requiredText(args, 'targetRevisionId'), content: args.content as string, title };
    },
    planTargets: (p) => [{ targetId: p.objectId, version: hand.readTextNote(p.objectId)?.version ?? p.targetRevisionId }],
    write(h, p) {
      const note = h.readTextNote(p.objectId);
      if (!note || note.activeRevisionId !== p.targetRevisionId) return fail(`${codes}-source-version-drift`);
      const input = { targetRevisionId: p.targetRevisionId, content: p.content, ...(p.title !== undefined ? { title: p.title } : {}) };
      return { capabilityId: 'zezaze.generation-prompt.revise', operation: 'update', targets: [{ targetId: p.objectId, version: note.version }], input, changeScope: [{ targetId: p.objectId, fields: ['transmit'] }] };
    },
    branchRejection: 'generation-prompt-revise-rejected',
    async record(h, { fact, targets }, p, operationId) {
      const original = h.readTextNote(p.objectId);
      if (!original || original.version !== targets[0]!.version || original.activeRevisionId !== p.targetRevisionId) fail(`${codes}-original-verification-failed`);
      const revisedId = String(fact.value.revisedPromptTextNodeId);
      const revised = h.readTextNote(revisedId);
      if (!revised || revised.content !== p.content || revised.version === original!.version) fail(`${codes}-post-write-verification-failed`);
      const generationNodeIds = (fact.value.generationNodeIds as string[] | undefined) ?? [];
      const result = { objectId: p.objectId, revisedObjectId: revisedId, version: revised!.version, title: revised!.title, content: revised!.content, generationNodeIds };
      const fingerprint = `${h.projectId}:${p.objectId}:${revisedId}:${revised!.version}`;
      return recorded(h, operationId, 'main-brain-generation-prompt-revise', fingerprint, { nodes: [p.objectId, revisedId], revisions: [targets[0]!.version, revised!.version] }, 'mainBrainGenerationPromptRevisionResult', result, `${codes}-reversibility-not-recorded`);
    },
    answer: (r) =>
      nonBlank(r.revisedObjectId) && Array.isArray(r.generationNodeIds)
        ? `已分支修订提示词“${String(r.title)}”：新版提示词已启用并绑定 ${r.generationNodeIds.length} 个生成节点，原提示词转为预览、正文未改动，可一键切回。`
        : undefined,
  });
}

const sectionSchema = objectSchema({ title: text, purpose: text, copy: text, visualPrompt: text }, ['title', 'purpose', 'copy', 'visualPrompt']);

export function createCompositionWorkbenchTool(hand: MainBrainReliableHand): AgentTool {
  const codes = 'main-brain-composition-workbench';
  const keys = ['expectedZezazeVersion', 'title', 'projectKind', 'sections'];
  return executorTool(hand, {
    name: 'create_composition_workbench',
    capabilityId: 'zezaze.composition-workbench.create',
    rule: 'Parameter rule: the canvas version just read, a title, the kind (product detail page or presentation) and 2 to 9 sections of title, purpose, copy and visual prompt; zero cost.',
    parameters: objectSchema({ expectedZezazeVersion: text, title: text, projectKind: { type: 'string', enum: ['product-detail-page', 'presentation'] }, sections: { type: 'array', minItems: 2, maxItems: 9, items: sectionSchema } }, keys),
    codes,
    operation: 'create',
    expected: 'Create one composition workbench with one row per section.',
    forbidden: 'Do not change any existing canvas object, create media or submit generation.',
    field: 'mainBrainCompositionResult',
    parse(raw) {
      const args = argumentsOf(raw, keys, 'main-brain-write-arguments-invalid');
      const expected = requiredText(args, 'expectedZezazeVersion');
      return { expected, input: { title: args.title, projectKind: args.projectKind, sections: args.sections } as Data };
    },
    planTargets: () => [],
    write(h, p) {
      if (h.zezazeVersion() !== p.expected) fail('main-brain-write-source-version-drift');
      return { capabilityId: 'zezaze.composition-workbench.create', operation: 'create', targets: [], input: p.input, changeScope: [] };
    },
    branchRejection: 'composition-workbench-create-rejected',
    async record(h, { fact }, _p, operationId) {
      const objectId = String(fact.value.targetId);
      const read = h.readZezazeNode(h.projectId, objectId);
      if (!read || read.version !== fact.version) fail(`${codes}-post-write-verification-failed`);
      const result = { kind: 'composition-workbench', objectId, version: read!.version, title: String(read!.node.data.displayName ?? ''), rowIds: fact.value.rowIds as string[] };
      await h.recordCompositionReceipt(operationId, 'main-brain-composition-workbench-create', result);
      return result;
    },
  });
}

export function deriveStoryboardDraftTool(hand: MainBrainReliableHand): AgentTool {
  const codes = 'main-brain-storyboard-derive';
  const keys = ['workbenchId', 'targetRevisionId', 'title', 'selectedRowIds'];
  return executorTool(hand, {
    name: 'derive_storyboard_draft',
    capabilityId: 'zezaze.storyboard-draft.derive',
    rule: 'Parameter rule: one storyboard draft from the exact current workbench revision, optionally only the selected rows, behind its own storyboard bridge.',
    parameters: objectSchema({ workbenchId: text, targetRevisionId: text, title: text, selectedRowIds: { type: 'array', items: text } }, ['workbenchId', 'targetRevisionId', 'title']),
    codes,
    operation: 'derive',
    expected: 'Create one storyboard draft bound to this workbench revision.',
    forbidden: 'Do not change the workbench, its rows or any other canvas object.',
    field: 'mainBrainStoryboardDraftDeriveResult',
    parse(raw) {
      const args = argumentsOf(raw, keys, `${codes}-arguments-invalid`, `${codes}-arguments-invalid`);
      const selected = args.selectedRowIds;
      if (selected !== undefined && !Array.isArray(selected)) fail(`${codes}-arguments-invalid`);
      if (Array.isArray(selected) && !selected.every(nonBlank)) fail('main-brain-write-arguments-invalid:selectedRowIds');
      const input: Data = { title: requiredText(args, 'title') };
      if (Array.isArray(selected)) input.selectedRowIds = (selected as string[]).map((id) => id.trim());
      return { workbenchId: requiredText(args, 'workbenchId'), targetRevisionId: requiredText(args, 'targetRevisionId'), input };
    },
    planTargets: (p) => [{ targetId: p.workbenchId, version: p.targetRevisionId }],
    write(h, p) {
      const target = atVersion(h, p.workbenchId, p.targetRevisionId, `${codes}-source-version-drift`);
      return { capabilityId: 'zezaze.storyboard-draft.derive', operation: 'derive', targets: [target], input: p.input, changeScope: [{ targetId: p.workbenchId, fields: ['rows'] }] };
    },
    branchRejection: 'storyboard-derive-rejected',
    async record(h, { fact }, p, operationId) {
      const result = { objectId: String(fact.value.targetId), version: fact.version, bridgeId: String(fact.value.bridgeNodeId), sourceId: p.workbenchId, sourceVersion: p.targetRevisionId, rowIds: fact.value.rowIds as string[] };
      const fingerprint = `${h.projectId}:${p.workbenchId}:${p.targetRevisionId}:${result.objectId}:${result.version}`;
      const affected = { nodes: [p.workbenchId, result.bridgeId, result.objectId], revisions: [p.targetRevisionId, result.version] };
      return recorded(h, operationId, 'main-brain-storyboard-draft-derive', fingerprint, affected, 'mainBrainStoryboardDraftDeriveResult', result, `${codes}-receipt-not-recorded`);
    },
  });
}

function storyboardDraftChange(hand: MainBrainReliableHand, kind: 'configure' | 'patch'): AgentTool {
  const codes = `main-brain-storyboard-${kind}`;
  const configure = kind === 'configure';
  const settings = ['gridRows', 'gridCols', 'modelId', 'size', 'requestAspectRatio'];
  const keys = ['objectId', 'targetVersion', ...(configure ? settings : ['patches'])];
  const grid = { type: 'integer', minimum: 1, maximum: 9 };
  return executorTool(hand, {
    name: `${kind}_storyboard_draft`,
    capabilityId: `zezaze.storyboard-draft.${kind}`,
    rule: configure
      ? 'Parameter rule: the grid rows and columns (1 to 9) or the registered model with its size and aspect ratio of one current storyboard draft; a local zero-cost change.'
      : 'Parameter rule: at least one frame of one current storyboard draft, each named by its frame id with a new description or reference index.',
    parameters: objectSchema(
      configure
        ? { objectId: text, targetVersion: text, gridRows: grid, gridCols: grid, modelId: text, size: text, requestAspectRatio: text }
        : { objectId: text, targetVersion: text, patches: { type: 'array', minItems: 1, items: { type: 'object' } } },
      configure ? ['objectId', 'targetVersion'] : keys,
    ),
    codes,
    operation: 'update',
    expected: configure ? 'Change only the named settings of this storyboard draft.' : 'Change only the named frames of this storyboard draft.',
    forbidden: 'Do not change the source bridge, submit generation or change any other canvas object.',
    field: configure ? 'mainBrainStoryboardDraftConfigureResult' : 'mainBrainStoryboardDraftPatchResult',
    parse(raw) {
      if (!configure && (!isObject(raw) || Object.keys(raw).length !== 3 || !Array.isArray(raw.patches))) fail(`${codes}-arguments-invalid`);
      const args = argumentsOf(raw, keys, `${codes}-arguments-invalid`, `${codes}-arguments-invalid`);
      const input: Data = configure ? Object.fromEntries(settings.filter((k) => args[k] !== undefined).map((k) => [k, args[k]])) : { patches: args.patches };
      if (configure && Object.keys(input).length === 0) fail(`${codes}-arguments-invalid:empty`);
      return { objectId: requiredText(args, 'objectId'), targetVersion: requiredText(args, 'targetVersion'), input };
    },
    planTargets: (p) => [{ targetId: p.objectId, version: p.targetVersion }],
    write(h, p) {
      const target = atVersion(h, p.objectId, p.targetVersion, `${codes}-source-version-drift`);
      const scope = configure
        ? [{ targetId: p.objectId, fields: [...Object.keys(p.input).filter((k) => k.startsWith('grid')), ...(p.input.modelId !== undefined || p.input.size !== undefined || p.input.requestAspectRatio !== undefined ? ['model', 'size', 'requestAspectRatio'] : [])].sort() }]
        : (p.input.patches as Data[]).map((patch) => ({ targetId: p.objectId, rowId: String(patch.frameId), fields: isObject(patch.changes) ? Object.keys(patch.changes) : [] }));
      return { capabilityId: `zezaze.storyboard-draft.${kind}`, operation: 'update', targets: [target], input: p.input, changeScope: scope };
    },
    branchRejection: 'storyboard-patch-rejected',
    async record(h, { fact }, p, operationId) {
      const changes = configure ? { changedFields: fact.value.changedFields as string[] } : { changedFrameIds: fact.value.changedFrameIds as string[] };
      const result = { objectId: p.objectId, version: fact.version, ...changes };
      const fingerprint = `${h.projectId}:${p.objectId}:${p.targetVersion}:${fact.version}`;
      return recorded(h, operationId, `main-brain-storyboard-draft-${kind}`, fingerprint, { nodes: [p.objectId], revisions: [p.targetVersion, fact.version] }, configure ? 'mainBrainStoryboardDraftConfigureResult' : 'mainBrainStoryboardDraftPatchResult', result, `${codes}-receipt-not-recorded`);
    },
  });
}

export const configureStoryboardDraftTool = (hand: MainBrainReliableHand) => storyboardDraftChange(hand, 'configure');
export const patchStoryboardDraftTool = (hand: MainBrainReliableHand) => storyboardDraftChange(hand, 'patch');

const auditReference = 'zezaze-delivery-audit:current';

export function createProjectHandoffTool(hand: MainBrainReliableHand): AgentTool {
  const codes = 'main-brain-project-handoff';
  const keys = ['title', 'creationReason', 'auditVersion', 'sections'];
  const capabilityId = 'zezaze.project-handoff.create';
  return {
    definition: {
      name: 'create_project_handoff',
      description: boundToolDescription(
        capabilityId,
        'Parameter rule: one populated local hand-off package from the exact fresh delivery audit, with the seven required ordered evidence-backed sections; never exports, approves or creates media.',
      ),
      parameters: objectSchema({ title: text, creationReason: text, auditVersion: text, sections: { type: 'array', minItems: 7, maxItems: 7, items: objectSchema({ title: text, content: text }, ['title', 'content']) } }, keys),
    },
    async execute(raw, signal, call) {
      const args = argumentsOf(raw, keys, `${codes}-arguments-invalid`);
      const audit = await hand.readDeliveryAudit();
      if (!audit) return fail(`${codes}-audit-unavailable`);
      const at = hand.currentTime();
      const planned = prepareHandoffPackageDocument({ value: args, auditVersion: audit.version, audit: audit.audit, now: at });
      if (planned.status !== 'ready') return fail(`${codes}-rejected:${planned.reasonCode}`);
      const operationId = operationIdOf(call);
      const target = { targetId: auditReference, version: audit.version };
      const plan = handPlan(capabilityId, 'create', operationId, 'project-handoff', 'Create one local hand-off package document from the current delivery audit.', 'Do not export, approve, create media or change any other canvas object.', [target]);
      return hand.executeCreativeDocumentOnce(
        operationId,
        plan,
        async () => {
          const again = await hand.readDeliveryAudit();
          if (again?.version !== audit.version) fail(`${codes}-audit-version-drift`);
          const fact = await hand.runExecutorWrite(
            {
              capabilityId,
              operation: 'create',
              targets: [target],
              input: args,
              changeScope: [{ targetId: auditReference, fields: ['deliveryManifest'] }],
              factPackets: [{ id: `fact:${auditReference}`, scopeKind: 'zezaze', reference: auditReference, version: audit.version, value: again!.audit, observedAt: at }],
              at,
            },
            operationId,
            signal,
          );
          const objectId = String(fact.value.targetId);
          const read = hand.readHandoffDocument(objectId);
          // The executor builds the document again from the same input and clock: a fresh revision id, the same title and manifest.
          const same = read?.title === planned.title && nonBlank(read.version) && JSON.stringify(read.manifest) === JSON.stringify(planned.manifest);
          if (!same) fail(`${codes}-post-write-verification-failed`);
          const content = hand.readCreativeDocument(objectId)?.content ?? '';
          const result = { objectId, version: read!.version, title: read!.title, content };
          await recorded(hand, operationId, 'main-brain-creative-document-create', `${hand.projectId}:${objectId}:${read!.version}`, { nodes: [objectId], revisions: [read!.version] }, 'mainBrainResult', result, `${codes}-reversibility-not-recorded`);
          return { operationId, ...result, reversible: true };
        },
        signal,
      );
    },
  };
}

interface CompositionKind {
  name: string;
  capabilityId: string;
  codes: string;
  extra: string;
  rule: string;
  artifactKinds?: string[];
  answer: (r: Data) => string;
}

/** A long image, detail page or presentation overview of 2 to 9 rows; the executor's branch writes it. */
function compositionDraftTool(hand: MainBrainReliableHand, kind: CompositionKind): AgentTool {
  const keys = ['expectedZezazeVersion', 'workbenchId', 'targetRevisionId', 'rowIds', 'title', ...(kind.artifactKinds ? ['artifactKind'] : []), 'modelId', 'size', 'aspectRatio'];
  const properties: Data = Object.fromEntries(keys.map((k) => [k, text]));
  properties.rowIds = { type: 'array', minItems: 2, maxItems: 9, items: text };
  if (kind.artifactKinds) properties.artifactKind = { type: 'string', enum: kind.artifactKinds };
  return executorTool(hand, {
    name: kind.name,
    capabilityId: kind.capabilityId,
    rule: kind.rule,
    parameters: objectSchema(properties, keys),
    codes: kind.codes,
    operation: 'derive',
    expected: 'Create one editable composition draft behind its own bridge, with one independent prompt per row.',
    forbidden: 'Do not change the workbench, its rows, generate media or change any other canvas object.',
    field: 'mainBrainCompositionResult',
    parse(raw) {
      const args = argumentsOf(raw, keys, kind.extra, kind.extra);
      if (kind.artifactKinds && !kind.artifactKinds.includes(String(args.artifactKind))) fail('main-brain-write-arguments-invalid:artifactKind');
      const rowIds = args.rowIds;
      if (!Array.isArray(rowIds) || rowIds.length < 2 || rowIds.length > 9 || !rowIds.every(nonBlank)) fail('main-brain-write-arguments-invalid:rowIds');
      const texts = Object.fromEntries(keys.filter((k) => k !== 'rowIds').map((k) => [k, requiredText(args, k)]));
      return { ...texts, rowIds: (rowIds as string[]).map((id) => id.trim()) } as Record<string, string> & { rowIds: string[] };
    },
    planTargets: (p) => [{ targetId: p.workbenchId!, version: p.targetRevisionId! }],
    write(h, p) {
      if (h.zezazeVersion() !== p.expectedZezazeVersion) fail('main-brain-write-source-version-drift');
      if (h.readZezazeNode(h.projectId, p.workbenchId!)?.version !== p.targetRevisionId) fail('main-brain-composition-workbench-version-drift');
      const { expectedZezazeVersion: _version, workbenchId: _id, ...input } = p;
      return {
        capabilityId: kind.capabilityId,
        operation: 'derive',
        targets: [{ targetId: p.workbenchId!, version: p.targetRevisionId! }],
        input,
        changeScope: p.rowIds.map((rowId) => ({ targetId: p.workbenchId!, rowId, fields: ['downstream'] })),
      };
    },
    branchRejection: '*',
    async record(h, { fact }, p, operationId) {
      const storyboardId = String(fact.value.targetId);
      const bridgeId = String(fact.value.bridgeNodeId ?? fact.value.bridgeId ?? '');
      const read = h.readZezazeNode(h.projectId, storyboardId);
      if (!read || !nonBlank(bridgeId)) fail(`${kind.codes}-post-write-verification-failed`);
      const artifactKind = p.artifactKind ?? 'presentation';
      const result = { kind: 'visual-composition-draft', objectId: storyboardId, version: p.targetRevisionId!, title: p.title!, rowIds: p.rowIds, bridgeId, storyboardId, artifactKind };
      return h.recordCompositionReceipt(operationId, 'main-brain-visual-composition-draft-create', result);
    },
    answer: (r) => (nonBlank(r.objectId) && nonBlank(r.bridgeId) ? kind.answer(r) : undefined),
  });
}

export const createVisualCompositionDraftTool = (hand: MainBrainReliableHand) =>
  compositionDraftTool(hand, {
    name: 'create_visual_composition_draft',
    capabilityId: 'zezaze.production-table.visual-composition-draft.create',
    codes: 'main-brain-visual-composition',
    extra: 'main-brain-write-arguments-invalid:extra-field',
    rule: 'Parameter rule: one long poster or product detail page from 2 to 9 ordered rows of the exact current workbench revision, with a registered image model, size and aspect ratio; zero cost.',
    artifactKinds: ['long-poster', 'product-detail-page'],
    answer: (r) =>
      `已创建可编辑${r.artifactKind === 'long-poster' ? '长海报' : '商品详情页'}草稿“${String(r.title)}”，并已核对来源桥、分段顺序和独立提示词绑定。当前没有生成媒体、没有提交外部任务，也没有产生费用。`,
  });

export const createPresentationOverviewDraftTool = (hand: MainBrainReliableHand) =>
  compositionDraftTool(hand, {
    name: 'create_presentation_overview_draft',
    capabilityId: 'zezaze.production-table.presentation-draft.derive',
    codes: 'main-brain-presentation-overview',
    extra: 'main-brain-presentation-overview-arguments-invalid:extra-field',
    rule: 'Parameter rule: one presentation overview from 2 to 9 ordered pages of the exact current presentation workbench revision, with a registered image model, size and aspect ratio; a local overview, not an exported deck.',
    answer: (r) => `已创建可编辑演示文稿总览草稿“${String(r.title)}”，并已核对下游桥、页面顺序和每页独立提示词绑定。它只是本地总览，不是已导出的 PPT，也没有生成或提交媒体。`,
  });
