// Direct tools for creative documents, branch revision of a used prompt, the
// composition workbench and storyboard drafts, each carried out through the
// action executor as this call's one receipted, undoable change.
import * as v from 'valibot';

import { createSpecializedDocumentActionVNext } from '../validators/documents';
import { isObject, nonBlank, textsOf, type Data } from '../validators/shared';
import type { AgentTool } from '../../runtime/loop/minimalAgentRunner';
import { atVersion, executorTool, recorded, sameCanvasTwice } from './executorTools';
import type { ActionReceiptFact } from '../executor/steps';
import type { MainBrainReliableHand } from './canvasHand';
import { fail, handPlan, operationIdOf } from './toolArguments';
import { anyObject, anyText, body, entries, integer, oneOf, parseInput, text, textList, toolInput, type Parsed } from './toolInput';
import { boundToolDescription } from '../bindings';
import { prepareHandoffPackageDocument } from '../executor/actionChecks';

const documentKinds = ['creative-brief', 'literary-script', 'shot-script', 'story-bible'] as const;

/**
 * A document's title, kind, reason and its sections or shots, as given; the hand-off package has its own tool.
 * Each fails as the document's own check fails it ("<codes>-rejected:<reason>"), a kind it does not offer as the tool's arguments.
 */
const documentFields = (codes: string) => {
  const refused = (reason: string) => `${codes}-rejected:${reason}`;
  const list = (reason: string) => v.optional(v.array(anyObject(refused(reason)), refused(reason)));
  return {
    title: body(refused('invalid-title')),
    documentKind: oneOf(documentKinds, `${codes}-arguments-invalid`),
    creationReason: body(refused('invalid-creation-reason')),
    sections: list('invalid-sections'),
    shots: list('invalid-shots'),
  };
};

/** The document's fields, those left out left out. */
const documentInput = ({ title, documentKind, creationReason, sections, shots }: v.InferOutput<v.StrictObjectSchema<ReturnType<typeof documentFields>, undefined>>): Data => ({
  title,
  documentKind,
  creationReason,
  ...(sections !== undefined ? { sections } : {}),
  ...(shots !== undefined ? { shots } : {}),
});

const documentResult = (hand: MainBrainReliableHand, objectId: string, code: string) => {
  const read = hand.readCreativeDocument(objectId);
  if (!read || read.content.trim() === '') return fail(code);
  return { objectId, version: read.version, title: read.title, content: read.content };
};

export function createSpecializedDocumentTool(hand: MainBrainReliableHand): AgentTool {
  const codes = 'main-brain-specialized-document';
  const invalid = `${codes}-arguments-invalid`;
  return executorTool(hand, {
    name: 'create_specialized_creative_document',
    capabilityId: 'zezaze.creative-document.specialized.create',
    rule: 'Parameter rule: one populated creative brief, literary script, shot script or story bible with its sections or shots; a hand-off package has its own tool.',
    input: toolInput(documentFields(codes), { invalid, extra: invalid }),
    codes,
    operation: 'create',
    expected: 'Create one populated editable creative document.',
    forbidden: 'Do not change any existing canvas object, create media or submit generation.',
    field: 'mainBrainResult',
    parse(args) {
      const input = documentInput(args);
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
  const invalid = `${codes}-arguments-invalid`;
  return executorTool(hand, {
    name: 'derive_specialized_creative_document',
    capabilityId: 'zezaze.creative-document.derive',
    rule: 'Parameter rule: one populated document of a different kind from one current formal document at its version, keeping the source revision binding and a visible conversion relationship.',
    input: toolInput({ sourceId: text(), sourceVersion: text(), ...documentFields(codes) }, { invalid, extra: invalid }),
    codes,
    operation: 'derive',
    expected: 'Create one document of another kind bound to this source revision.',
    forbidden: 'Do not change the source document or any other canvas object.',
    field: 'mainBrainResult',
    parse: ({ sourceId, sourceVersion, ...fields }) => ({ sourceId, sourceVersion, input: documentInput(fields) }),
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
  const input = toolInput({ objectId: text(), targetRevisionId: text(), sectionId: text(), content: v.pipe(anyText(), v.minLength(1)) }, { invalid: `${codes}-arguments-invalid` });
  return executorTool(hand, {
    name: 'update_literary_script_section',
    capabilityId: 'zezaze.creative-document.patch',
    rule: 'Parameter rule: the body of exactly one observed section, with the document, revision and section ids from a current read.',
    input,
    codes,
    operation: 'update',
    expected: 'Replace only the body of this section as a new document revision.',
    forbidden: 'Do not change other sections, the title or any other canvas object.',
    field: 'mainBrainResult',
    parse: (p) => p,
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
  const input = toolInput({ objectId: text(), targetRevisionId: text(), content: body(), title: v.optional(text()) }, { invalid: `${codes}-arguments-invalid` });
  return executorTool(hand, {
    name: 'branch_revise_generation_prompt',
    capabilityId: 'zezaze.generation-prompt.revise',
    rule: 'Parameter rule: only a prompt note that already feeds a generation node through a transmitting generation-text-slot input; the replacement is a complete prompt, never a fragment, diff or commentary.',
    input,
    codes,
    operation: 'update',
    expected: 'Create a new independent note with the complete prompt, switch the original note and its generation-text-slot edges to preview, and add a transmitting edge to each bound generation node.',
    forbidden: 'Do not change the body of the original note or any other canvas object.',
    field: 'mainBrainGenerationPromptRevisionResult',
    parse: (p) => p,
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
      const generationNodeIds = textsOf(fact.value.generationNodeIds);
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

export function createCompositionWorkbenchTool(hand: MainBrainReliableHand): AgentTool {
  const codes = 'main-brain-composition-workbench';
  // The workbench's fields fail as its own check fails them.
  const refused = `${codes}-rejected:invalid-composition-workbench-input`;
  const section = entries({ title: body(refused), purpose: body(refused), copy: body(refused), visualPrompt: body(refused) }, refused);
  const input = toolInput(
    {
      expectedZezazeVersion: text(),
      title: body(refused),
      projectKind: oneOf(['product-detail-page', 'presentation'], refused),
      sections: v.pipe(v.array(section, refused), v.minLength(2, refused), v.maxLength(9, refused)),
    },
    { invalid: 'main-brain-write-arguments-invalid' },
  );
  return executorTool(hand, {
    name: 'create_composition_workbench',
    capabilityId: 'zezaze.composition-workbench.create',
    rule: 'Parameter rule: the canvas version just read, a title, the kind (product detail page or presentation) and 2 to 9 sections of title, purpose, copy and visual prompt; zero cost.',
    input,
    codes,
    operation: 'create',
    expected: 'Create one composition workbench with one row per section.',
    forbidden: 'Do not change any existing canvas object, create media or submit generation.',
    field: 'mainBrainCompositionResult',
    parse: ({ expectedZezazeVersion, ...input }) => ({ expected: expectedZezazeVersion, input }),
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
      const result = { kind: 'composition-workbench', objectId, version: read!.version, title: String(read!.node.data.displayName ?? ''), rowIds: textsOf(fact.value.rowIds) };
      await h.recordCompositionReceipt(operationId, 'main-brain-composition-workbench-create', result);
      return result;
    },
  });
}

export function deriveStoryboardDraftTool(hand: MainBrainReliableHand): AgentTool {
  const codes = 'main-brain-storyboard-derive';
  const invalid = `${codes}-arguments-invalid`;
  const input = toolInput(
    { workbenchId: text(), targetRevisionId: text(), title: text(), selectedRowIds: v.optional(v.array(text('main-brain-write-arguments-invalid:selectedRowIds'), invalid)) },
    { invalid, extra: invalid },
  );
  return executorTool(hand, {
    name: 'derive_storyboard_draft',
    capabilityId: 'zezaze.storyboard-draft.derive',
    rule: 'Parameter rule: one storyboard draft from the exact current workbench revision, optionally only the selected rows, behind its own storyboard bridge.',
    input,
    codes,
    operation: 'derive',
    expected: 'Create one storyboard draft bound to this workbench revision.',
    forbidden: 'Do not change the workbench, its rows or any other canvas object.',
    field: 'mainBrainStoryboardDraftDeriveResult',
    parse: ({ workbenchId, targetRevisionId, title, selectedRowIds }) => ({ workbenchId, targetRevisionId, input: { title, ...(selectedRowIds ? { selectedRowIds } : {}) } }),
    planTargets: (p) => [{ targetId: p.workbenchId, version: p.targetRevisionId }],
    write(h, p) {
      const target = atVersion(h, p.workbenchId, p.targetRevisionId, `${codes}-source-version-drift`);
      return { capabilityId: 'zezaze.storyboard-draft.derive', operation: 'derive', targets: [target], input: p.input, changeScope: [{ targetId: p.workbenchId, fields: ['rows'] }] };
    },
    branchRejection: 'storyboard-derive-rejected',
    async record(h, { fact }, p, operationId) {
      const result = { objectId: String(fact.value.targetId), version: fact.version, bridgeId: String(fact.value.bridgeNodeId), sourceId: p.workbenchId, sourceVersion: p.targetRevisionId, rowIds: textsOf(fact.value.rowIds) };
      const fingerprint = `${h.projectId}:${p.workbenchId}:${p.targetRevisionId}:${result.objectId}:${result.version}`;
      const affected = { nodes: [p.workbenchId, result.bridgeId, result.objectId], revisions: [p.targetRevisionId, result.version] };
      return recorded(h, operationId, 'main-brain-storyboard-draft-derive', fingerprint, affected, 'mainBrainStoryboardDraftDeriveResult', result, `${codes}-receipt-not-recorded`);
    },
  });
}

interface DraftChange<E extends v.ObjectEntries> {
  kind: 'configure' | 'patch';
  rule: string;
  /** The draft, its version and the change's fields. */
  fields: E;
  /** The draft, its version and the executor's input, of the parsed fields. */
  change(fields: Parsed<E>): { objectId: string; targetVersion: string; input: Data };
  scope(objectId: string, change: Data): { targetId: string; rowId?: string; fields: string[] }[];
  expected: string;
  field: 'mainBrainStoryboardDraftConfigureResult' | 'mainBrainStoryboardDraftPatchResult';
  /** What the result says changed, from the executor's receipt. */
  changed(fact: ActionReceiptFact): Data;
}

function storyboardDraftChange<E extends v.ObjectEntries>(hand: MainBrainReliableHand, spec: DraftChange<E>): AgentTool {
  const { kind } = spec;
  const codes = `main-brain-storyboard-${kind}`;
  const invalid = `${codes}-arguments-invalid`;
  return executorTool(hand, {
    name: `${kind}_storyboard_draft`,
    capabilityId: `zezaze.storyboard-draft.${kind}`,
    rule: spec.rule,
    input: toolInput(spec.fields, { invalid, extra: invalid }),
    codes,
    operation: 'update',
    expected: spec.expected,
    forbidden: 'Do not change the source bridge, submit generation or change any other canvas object.',
    field: spec.field,
    parse: spec.change,
    planTargets: (p) => [{ targetId: p.objectId, version: p.targetVersion }],
    write(h, p) {
      const target = atVersion(h, p.objectId, p.targetVersion, `${codes}-source-version-drift`);
      return { capabilityId: `zezaze.storyboard-draft.${kind}`, operation: 'update', targets: [target], input: p.input, changeScope: spec.scope(p.objectId, p.input) };
    },
    branchRejection: 'storyboard-patch-rejected',
    async record(h, { fact }, p, operationId) {
      const result = { objectId: p.objectId, version: fact.version, ...spec.changed(fact) };
      const fingerprint = `${h.projectId}:${p.objectId}:${p.targetVersion}:${fact.version}`;
      return recorded(h, operationId, `main-brain-storyboard-draft-${kind}`, fingerprint, { nodes: [p.objectId], revisions: [p.targetVersion, fact.version] }, spec.field, result, `${codes}-receipt-not-recorded`);
    },
  });
}

// A setting or a frame the draft's own check refuses fails as it fails it.
const configureRefused = 'main-brain-storyboard-configure-rejected:invalid-input';
const gridSize = () => v.optional(v.pipe(integer(configureRefused), v.minValue(1, configureRefused), v.maxValue(9, configureRefused)));
const modelSettings = ['modelId', 'size', 'requestAspectRatio'];

export const configureStoryboardDraftTool = (hand: MainBrainReliableHand) =>
  storyboardDraftChange(hand, {
    kind: 'configure',
    rule: 'Parameter rule: the grid rows and columns (1 to 9) or the registered model with its size and aspect ratio of one current storyboard draft; a local zero-cost change.',
    fields: {
      objectId: text(),
      targetVersion: text(),
      gridRows: gridSize(),
      gridCols: gridSize(),
      modelId: v.optional(body(configureRefused)),
      size: v.optional(body(configureRefused)),
      requestAspectRatio: v.optional(body(configureRefused)),
    },
    change({ objectId, targetVersion, ...fields }) {
      const input = Object.fromEntries(Object.entries(fields).filter(([, value]) => value !== undefined));
      return Object.keys(input).length > 0 ? { objectId, targetVersion, input } : fail('main-brain-storyboard-configure-arguments-invalid:empty');
    },
    scope: (objectId, change) => [
      { targetId: objectId, fields: [...Object.keys(change).filter((k) => k.startsWith('grid')), ...(modelSettings.some((k) => change[k] !== undefined) ? ['model', 'size', 'requestAspectRatio'] : [])].sort() },
    ],
    expected: 'Change only the named settings of this storyboard draft.',
    field: 'mainBrainStoryboardDraftConfigureResult',
    changed: (fact) => ({ changedFields: textsOf(fact.value.changedFields) }),
  });

const patchRefused = 'main-brain-storyboard-patch-rejected:invalid-input';

export const patchStoryboardDraftTool = (hand: MainBrainReliableHand) =>
  storyboardDraftChange(hand, {
    kind: 'patch',
    rule: 'Parameter rule: at least one frame of one current storyboard draft, each named by its frame id with a new description or reference index.',
    fields: { objectId: text(), targetVersion: text(), patches: v.pipe(v.array(anyObject(patchRefused), 'main-brain-storyboard-patch-arguments-invalid'), v.minLength(1, patchRefused)) },
    change: ({ objectId, targetVersion, patches }) => ({ objectId, targetVersion, input: { patches } }),
    scope: (objectId, change) =>
      (Array.isArray(change.patches) ? change.patches.filter(isObject) : []).map((patch) => ({ targetId: objectId, rowId: String(patch.frameId), fields: isObject(patch.changes) ? Object.keys(patch.changes) : [] })),
    expected: 'Change only the named frames of this storyboard draft.',
    field: 'mainBrainStoryboardDraftPatchResult',
    changed: (fact) => ({ changedFrameIds: textsOf(fact.value.changedFrameIds) }),
  });

const auditReference = 'zezaze-delivery-audit:current';

export function createProjectHandoffTool(hand: MainBrainReliableHand): AgentTool {
  const codes = 'main-brain-project-handoff';
  const capabilityId = 'zezaze.project-handoff.create';
  // The package's fields fail as its own check fails them: an audit version not the current one, or sections that do not make the package.
  const sectionsRefused = `${codes}-rejected:invalid-sections`;
  const section = entries({ title: body(sectionsRefused), content: body(sectionsRefused) }, sectionsRefused);
  const input = toolInput(
    {
      title: body(sectionsRefused),
      creationReason: body(sectionsRefused),
      auditVersion: body(`${codes}-rejected:stale-audit`),
      sections: v.pipe(v.array(section, sectionsRefused), v.minLength(7, sectionsRefused), v.maxLength(7, sectionsRefused)),
    },
    { invalid: `${codes}-arguments-invalid` },
  );
  return {
    definition: {
      name: 'create_project_handoff',
      description: boundToolDescription(
        capabilityId,
        'Parameter rule: one populated local hand-off package from the exact fresh delivery audit, with the seven required ordered evidence-backed sections; never exports, approves or creates media.',
      ),
      parameters: input.parameters,
    },
    async execute(raw, signal, call) {
      const args = parseInput(input, raw);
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
  artifactKinds?: readonly [string, ...string[]];
  answer: (r: Data) => string;
}

/** A long image, detail page or presentation overview of 2 to 9 rows; the executor's branch writes it. */
function compositionDraftTool(hand: MainBrainReliableHand, kind: CompositionKind): AgentTool {
  const input = toolInput(
    {
      expectedZezazeVersion: text(),
      workbenchId: text(),
      targetRevisionId: text(),
      rowIds: textList(2, 9, 'main-brain-write-arguments-invalid:rowIds'),
      title: text(),
      ...(kind.artifactKinds ? { artifactKind: oneOf(kind.artifactKinds) } : {}),
      modelId: text(),
      size: text(),
      aspectRatio: text(),
    },
    { invalid: kind.extra, extra: kind.extra },
  );
  return executorTool(hand, {
    name: kind.name,
    capabilityId: kind.capabilityId,
    rule: kind.rule,
    input,
    codes: kind.codes,
    operation: 'derive',
    expected: 'Create one editable composition draft behind its own bridge, with one independent prompt per row.',
    forbidden: 'Do not change the workbench, its rows, generate media or change any other canvas object.',
    field: 'mainBrainCompositionResult',
    parse: (p) => p,
    planTargets: (p) => [{ targetId: p.workbenchId, version: p.targetRevisionId }],
    write(h, p) {
      if (h.zezazeVersion() !== p.expectedZezazeVersion) fail('main-brain-write-source-version-drift');
      if (h.readZezazeNode(h.projectId, p.workbenchId)?.version !== p.targetRevisionId) fail('main-brain-composition-workbench-version-drift');
      const { expectedZezazeVersion: _version, workbenchId: _id, ...input } = p;
      return {
        capabilityId: kind.capabilityId,
        operation: 'derive',
        targets: [{ targetId: p.workbenchId, version: p.targetRevisionId }],
        input,
        changeScope: p.rowIds.map((rowId) => ({ targetId: p.workbenchId, rowId, fields: ['downstream'] })),
      };
    },
    branchRejection: '*',
    async record(h, { fact }, p, operationId) {
      const storyboardId = String(fact.value.targetId);
      const bridgeId = String(fact.value.bridgeNodeId ?? fact.value.bridgeId ?? '');
      const read = h.readZezazeNode(h.projectId, storyboardId);
      if (!read || !nonBlank(bridgeId)) fail(`${kind.codes}-post-write-verification-failed`);
      const artifactKind = 'artifactKind' in p ? p.artifactKind : 'presentation';
      const result = { kind: 'visual-composition-draft', objectId: storyboardId, version: p.targetRevisionId, title: p.title, rowIds: p.rowIds, bridgeId, storyboardId, artifactKind };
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
