// Direct tools of the main brain that write through the reliable hand: an
// ordinary text note, a literary-script document, and undo and redo of the
// agent's latest change; the storyboard drafts have their own module. Each
// checks its arguments before any canvas read.
import * as v from 'valibot';

import { createCreativeDocument, getActiveTextRevision, newId } from '../../../production';
import type { AgentTool } from '../../runtime/loop/minimalAgentRunner';
import { boundToolDescription } from '../bindings';
import { maxNoteTitleLength, patchZezazeNoteActionVNext } from '../validators/notes';
import { isObject, nonBlank, type Data } from '../validators/shared';
import type { MainBrainReliableHand } from './canvasHand';
import { createNodeMoveTool } from './structureTools';
import { createStoryboardDraftTools } from './storyboardTools';
import { createExecutorDirectTools } from './executorTools';
import { createWorkbenchShotTools } from './workbenchTools';
import {
  branchRevisePromptTool,
  configureStoryboardDraftTool,
  createCompositionWorkbenchTool,
  createPresentationOverviewDraftTool,
  createProjectHandoffTool,
  createVisualCompositionDraftTool,
  createSpecializedDocumentTool,
  deriveSpecializedDocumentTool,
  deriveStoryboardDraftTool,
  patchStoryboardDraftTool,
  updateScriptSectionTool,
} from './documentDraftTools';
import { fail, handPlan as plan, operationIdOf } from './toolArguments';
import { body, entries, parseInput, text, toolInput } from './toolInput';

const noteInput = toolInput({ title: text(), content: body() }, { invalid: 'main-brain-text-note-arguments-invalid' });

export function createEditableTextNoteTool(hand: MainBrainReliableHand): AgentTool {
  return {
    definition: {
      name: 'create_editable_text_note',
      description: boundToolDescription('zezaze.note.create', 'Parameter rule: one ordinary editable text node for prompts, notes, copy and other plain text; title and content are required.'),
      parameters: noteInput.parameters,
    },
    async execute(raw, signal, call) {
      const { title, content } = parseInput(noteInput, raw);
      const operationId = operationIdOf(call);
      const steps = plan('zezaze.note.create', 'create', operationId, 'editable-text-note', 'Create one ordinary editable text note.', 'Do not change any existing canvas object.');
      return hand.executeTextNoteOnce(
        operationId,
        steps,
        async () => {
          if (hand.zezazeVersion() !== hand.zezazeVersion()) fail('main-brain-write-source-version-drift');
          // Checked against the title the canvas keeps, which the receipt reports: a long one is shortened.
          const written = await hand.createTextNote({ title, content, operationId });
          const read = hand.readTextNote(written.objectId);
          if (!read || read.title !== written.title || read.content !== content || !read.version) fail('main-brain-text-note-post-write-verification-failed');
          const objectId = written.objectId;
          if (!(await hand.markTextNoteReversible(operationId))) fail('main-brain-text-note-reversibility-not-recorded');
          return { operationId, objectId, version: read!.version, activeRevisionId: read!.activeRevisionId, title: read!.title, content: read!.content, reversible: true };
        },
        signal,
      );
    },
    finalAnswerFromReceipt(r) {
      return isObject(r) && nonBlank(r.objectId) && nonBlank(r.version) && r.reversible === true
        ? `已创建普通可编辑文本节点“${String(r.title)}”，正文已经写入并完成保存核对。没有创建图片草稿、没有提交生成，也没有产生费用。`
        : undefined;
    },
  };
}

const noteUpdateInput = toolInput({ objectId: text(), targetRevisionId: text(), content: body() }, { invalid: 'main-brain-text-note-update-arguments-invalid' });

export function createTextNoteUpdateTool(hand: MainBrainReliableHand): AgentTool {
  const capabilityId = 'zezaze.note.patch';
  return {
    definition: {
      name: 'update_editable_text_note',
      description: boundToolDescription(capabilityId, 'Parameter rule: replace only the body of one ordinary text note, with its id and active revision id from a current read.'),
      parameters: noteUpdateInput.parameters,
    },
    async execute(raw, signal, call) {
      const { objectId, targetRevisionId, content } = parseInput(noteUpdateInput, raw);
      const operationId = operationIdOf(call);
      const before = hand.readZezazeNode(hand.projectId, objectId);
      const note = before?.node.type === 'textNode' ? hand.readTextNote(objectId) : undefined;
      if (!before || !note || note.activeRevisionId !== targetRevisionId) fail('main-brain-text-note-update-source-version-drift');
      const dryRun = patchZezazeNoteActionVNext(before!.node.data, { targetRevisionId, content }, [{ targetId: objectId, fields: ['content'] }], objectId, hand.currentTime());
      if (dryRun.status !== 'updated') fail(`main-brain-text-note-update-rejected:${dryRun.reasonCode}`);
      const steps = plan(capabilityId, 'update', operationId, 'editable-text-note-update', 'Replace only the body of this note.', 'Do not change its title, position, relationships or any other node.', [
        { targetId: objectId, version: note!.version },
      ]);
      return hand.executeTextNoteOnce(
        operationId,
        steps,
        async () => {
          await hand.updateTextNote({ objectId, targetRevisionId, expectedContentVersion: note!.version, content, operationId });
          const read = hand.readTextNote(objectId);
          const revision = getActiveTextRevision(hand.readZezazeNode(hand.projectId, objectId)!.node.data);
          const kept = !!read && read.title === note!.title && read.content === content && read.version !== note!.version && revision?.id === read.activeRevisionId;
          if (!kept) fail('main-brain-text-note-update-post-write-verification-failed');
          if (!(await hand.markTextNoteUpdateReversible(operationId, objectId))) fail('main-brain-text-note-update-reversibility-not-recorded');
          return { operationId, objectId, version: read!.version, activeRevisionId: read!.activeRevisionId, title: read!.title, content: read!.content, reversible: true };
        },
        signal,
      );
    },
    finalAnswerFromReceipt(r) {
      return isObject(r) && nonBlank(r.objectId) && nonBlank(r.version) && r.reversible === true
        ? `已更新普通可编辑文本节点“${String(r.title)}”的正文，并完成保存核对。标题、位置、关系和其他节点没有修改；没有提交生成，也没有产生费用。`
        : undefined;
    },
  };
}

const noteRenameInput = toolInput(
  // A longer title is what the note's own check refuses.
  { objectId: text(), targetVersion: text(), currentTitle: text(), title: v.pipe(text(), v.maxLength(maxNoteTitleLength, 'main-brain-text-note-rename-rejected:invalid-input')) },
  { invalid: 'main-brain-text-note-rename-arguments-invalid' },
);

export function createTextNoteRenameTool(hand: MainBrainReliableHand): AgentTool {
  const capabilityId = 'zezaze.note.title.patch';
  return {
    definition: {
      name: 'rename_editable_text_note',
      description: boundToolDescription(capabilityId, 'Parameter rule: change only the title of one ordinary text note, naming its current version and current title.'),
      parameters: noteRenameInput.parameters,
    },
    async execute(raw, signal, call) {
      const { objectId, targetVersion, currentTitle, title } = parseInput(noteRenameInput, raw);
      const operationId = operationIdOf(call);
      const steps = plan(capabilityId, 'update', operationId, 'editable-text-note-rename', 'Change only the title of this note.', 'Do not change its body, revision, position, relationships or any other node.', [
        { targetId: objectId, version: targetVersion },
      ]);
      return hand.executeTextNoteOnce(
        operationId,
        steps,
        async () => {
          const before = hand.readTextNote(objectId);
          if (!before || before.version !== targetVersion) fail('main-brain-text-note-rename-source-version-drift');
          await hand.renameTextNote({ objectId, expectedContentVersion: targetVersion, currentTitle, title, operationId });
          const read = hand.readTextNote(objectId);
          const kept = !!read && read.title === title && read.content === before!.content && read.activeRevisionId === before!.activeRevisionId && read.version === before!.version;
          if (!kept) fail('main-brain-text-note-rename-post-write-verification-failed');
          if (!(await hand.markTextNoteUpdateReversible(operationId, objectId))) fail('main-brain-text-note-rename-reversibility-not-recorded');
          return { operationId, objectId, version: read!.version, activeRevisionId: read!.activeRevisionId, title: read!.title, content: read!.content, reversible: true };
        },
        signal,
      );
    },
  };
}

export const maxLiterarySections = 16;

const invalidSections = 'main-brain-creative-document-rejected:invalid-sections';
const literaryScriptInput = toolInput(
  {
    title: text(),
    creationReason: text(),
    sections: v.pipe(v.array(entries({ title: text(invalidSections), content: body(invalidSections) }, invalidSections), invalidSections), v.minLength(1, invalidSections), v.maxLength(maxLiterarySections, invalidSections)),
  },
  { invalid: 'main-brain-creative-document-arguments-invalid' },
);

export function createLiteraryScriptDocumentTool(hand: MainBrainReliableHand): AgentTool {
  return {
    definition: {
      name: 'create_literary_script_document',
      description: boundToolDescription('zezaze.creative-document.create', 'Parameter rule: one formal editable literary-script document with its sections in order, never a substitute for a text note.'),
      parameters: literaryScriptInput.parameters,
    },
    async execute(raw, signal, call) {
      const { title, creationReason, sections } = parseInput(literaryScriptInput, raw);
      const operationId = operationIdOf(call);
      const now = hand.currentTime();
      const doc = createCreativeDocument('literary-script', now);
      const revision = {
        ...doc.revisions[0]!,
        title,
        references: [],
        sections: sections.map((s) => ({ id: newId(), title: s.title, content: s.content, required: false })),
      };
      const data: Data = { ...doc, revisions: [revision], displayName: title, creationReason };
      const steps = plan('zezaze.creative-document.create', 'create', operationId, 'creative-document', 'Create one editable literary-script document.', 'Do not change any existing canvas object.');
      return hand.executeCreativeDocumentOnce(
        operationId,
        steps,
        async () => {
          if (hand.zezazeVersion() !== hand.zezazeVersion()) fail('main-brain-write-source-version-drift');
          const { objectId } = await hand.createCreativeDocument(data, operationId);
          const read = hand.readCreativeDocument(objectId);
          const rendered = revision.sections.map((s) => `## ${s.title}\n${s.content}`).join('\n\n');
          if (!read || read.title !== title || read.content !== rendered || !read.version) fail('main-brain-creative-document-post-write-verification-failed');
          if (!(await hand.markCreativeDocumentReversible(operationId))) fail('main-brain-creative-document-reversibility-not-recorded');
          return { operationId, objectId, version: read!.version, title: read!.title, content: read!.content, sectionCount: read!.sectionCount, reversible: true };
        },
        signal,
      );
    },
    finalAnswerFromReceipt(r) {
      if (!isObject(r) || !nonBlank(r.objectId) || r.reversible !== true || typeof r.sectionCount !== 'number') return undefined;
      return `已创建可编辑创作文档“${String(r.title)}”，${r.sectionCount} 段剧本已写入并完成保存核对。没有创建媒体、没有提交生成，也没有产生费用。`;
    },
  };
}

function agentChangeTool(hand: MainBrainReliableHand, action: 'undo' | 'redo'): AgentTool {
  const capabilityId = `zezaze.agent-change.${action}`;
  const invalid = `main-brain-${action}-arguments-invalid`;
  const input = toolInput({}, { invalid, extra: invalid });
  return {
    definition: {
      name: `${action}_latest_zezaze_change`,
      description: boundToolDescription(capabilityId, `Parameter rule: no arguments; ${action === 'undo' ? 'undoes' : 'restores'} only the agent's latest change while the canvas still equals what it left.`),
      parameters: input.parameters,
    },
    async execute(raw, signal, call) {
      parseInput(input, raw);
      const operationId = operationIdOf(call);
      const steps = plan(capabilityId, action, operationId, `agent-change-${action}`, `${action === 'undo' ? 'Undo' : 'Redo'} the latest agent change.`, 'Do not change anything else.');
      return hand.executeCompositionOnce(operationId, async () => ({ ...(await (action === 'undo' ? hand.undoLatestZezazeChange(signal) : hand.redoLatestZezazeChange(signal))) }), signal, steps);
    },
  };
}

/** The note, document, media-draft, crop, trim, frame, duplicate, move and group tools, in the order a turn offers them. */
export function createReliableHandWriteTools(hand: MainBrainReliableHand): AgentTool[] {
  const [notesBatch, notesBatchUpdate, imageDraft, imageDraftConfigure, musicDraft, ttsDraft, crop, trim, frame, duplicate, groupCreate, groupPatch] = createExecutorDirectTools(hand);
  return [
    createEditableTextNoteTool(hand),
    createTextNoteUpdateTool(hand),
    createTextNoteRenameTool(hand),
    notesBatch!,
    notesBatchUpdate!,
    branchRevisePromptTool(hand),
    createLiteraryScriptDocumentTool(hand),
    createSpecializedDocumentTool(hand),
    deriveSpecializedDocumentTool(hand),
    updateScriptSectionTool(hand),
    createProjectHandoffTool(hand),
    imageDraft!,
    imageDraftConfigure!,
    musicDraft!,
    ttsDraft!,
    deriveStoryboardDraftTool(hand),
    configureStoryboardDraftTool(hand),
    patchStoryboardDraftTool(hand),
    crop!,
    trim!,
    frame!,
    duplicate!,
    createNodeMoveTool(hand),
    groupCreate!,
    groupPatch!,
  ];
}

/** The storyboard workbench tools, then undo and redo of the agent's latest change. */
export const createStoryboardWorkbenchTools = (hand: MainBrainReliableHand): AgentTool[] => [
  createCompositionWorkbenchTool(hand),
  ...createWorkbenchShotTools(hand),
  ...createStoryboardDraftTools(hand),
  createVisualCompositionDraftTool(hand),
  createPresentationOverviewDraftTool(hand),
  agentChangeTool(hand, 'undo'),
  agentChangeTool(hand, 'redo'),
];

/** Every direct tool of this hand. */
export const createReliableHandDirectTools = (hand: MainBrainReliableHand): AgentTool[] => [...createReliableHandWriteTools(hand), ...createStoryboardWorkbenchTools(hand)];
