// Direct tools of the main brain that write through the reliable hand: an
// ordinary text note, a literary-script document, and undo and redo of the
// agent's latest change; the storyboard drafts have their own module. Each
// checks its arguments before any canvas read.
import { createCreativeDocument, newId } from '../../../production';
import type { AgentTool } from '../../runtime/minimalAgentRunner';
import { boundToolDescription } from '../bindings';
import { isObject, nonBlank, type Data } from '../validators/shared';
import type { MainBrainReliableHand } from './reliableHand';
import { createNodeMoveTool } from './structureTools';
import { createStoryboardDraftTools } from './storyboardTools';
import { argumentsOf, fail, handPlan as plan, objectSchema as schema, operationIdOf, requiredText, text } from './toolArguments';

export function createEditableTextNoteTool(hand: MainBrainReliableHand): AgentTool {
  return {
    definition: {
      name: 'create_editable_text_note',
      description: boundToolDescription('zezaze.note.create', 'Parameter rule: one ordinary editable text node for prompts, notes, copy and other plain text; title and content are required.'),
      parameters: schema({ title: text, content: text }, ['title', 'content']),
    },
    async execute(raw, signal, call) {
      const args = argumentsOf(raw, ['title', 'content'], 'main-brain-text-note-arguments-invalid');
      const title = requiredText(args, 'title');
      if (!nonBlank(args.content)) fail('main-brain-write-arguments-invalid:content');
      const content = args.content as string;
      const operationId = operationIdOf(call);
      const steps = plan('zezaze.note.create', 'create', operationId, 'editable-text-note', 'Create one ordinary editable text note.', 'Do not change any existing canvas object.');
      return hand.executeTextNoteOnce(
        operationId,
        steps,
        async () => {
          if (hand.zezazeVersion() !== hand.zezazeVersion()) fail('main-brain-write-source-version-drift');
          const { objectId } = await hand.createTextNote({ title, content, operationId });
          const read = hand.readTextNote(objectId);
          if (!read || read.title !== title || read.content !== content || !read.version) fail('main-brain-text-note-post-write-verification-failed');
          if (!(await hand.markTextNoteReversible(operationId))) fail('main-brain-text-note-reversibility-not-recorded');
          return { operationId, objectId, version: read!.version, activeRevisionId: read!.activeRevisionId, title: read!.title, content: read!.content, reversible: true };
        },
        signal,
      );
    },
    finalAnswerFromReceipt(result) {
      const r = result as Data;
      return isObject(r) && nonBlank(r.objectId) && nonBlank(r.version) && r.reversible === true
        ? `已创建普通可编辑文本节点“${String(r.title)}”，正文已经写入并完成保存核对。没有创建图片草稿、没有提交生成，也没有产生费用。`
        : undefined;
    },
  };
}

export const maxLiterarySections = 16;

export function createLiteraryScriptDocumentTool(hand: MainBrainReliableHand): AgentTool {
  return {
    definition: {
      name: 'create_literary_script_document',
      description: boundToolDescription('zezaze.creative-document.create', 'Parameter rule: one formal editable literary-script document with its sections in order, never a substitute for a text note.'),
      parameters: schema(
        {
          title: text,
          creationReason: text,
          sections: { type: 'array', minItems: 1, maxItems: maxLiterarySections, items: schema({ title: text, content: text }, ['title', 'content']) },
        },
        ['title', 'creationReason', 'sections'],
      ),
    },
    async execute(raw, signal, call) {
      const args = argumentsOf(raw, ['title', 'creationReason', 'sections'], 'main-brain-creative-document-arguments-invalid');
      const title = requiredText(args, 'title');
      const creationReason = requiredText(args, 'creationReason');
      const sections = args.sections;
      const valid = Array.isArray(sections) && sections.length >= 1 && sections.length <= maxLiterarySections && sections.every((s) => isObject(s) && nonBlank(s.title) && nonBlank(s.content));
      if (!valid) fail('main-brain-creative-document-rejected:invalid-sections');
      const operationId = operationIdOf(call);
      const now = hand.currentTime();
      const doc = createCreativeDocument('literary-script', now);
      const revision = {
        ...doc.revisions[0]!,
        title,
        references: [],
        sections: (sections as { title: string; content: string }[]).map((s) => ({ id: newId(), title: s.title.trim(), content: s.content, required: false })),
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
    finalAnswerFromReceipt(result) {
      const r = result as Data;
      if (!isObject(r) || !nonBlank(r.objectId) || r.reversible !== true || typeof r.sectionCount !== 'number') return undefined;
      return `已创建可编辑创作文档“${String(r.title)}”，${r.sectionCount} 段剧本已写入并完成保存核对。没有创建媒体、没有提交生成，也没有产生费用。`;
    },
  };
}

function agentChangeTool(hand: MainBrainReliableHand, action: 'undo' | 'redo'): AgentTool {
  const capabilityId = `zezaze.agent-change.${action}`;
  return {
    definition: {
      name: `${action}_latest_zezaze_change`,
      description: boundToolDescription(capabilityId, `Parameter rule: no arguments; ${action === 'undo' ? 'undoes' : 'restores'} only the agent's latest change while the canvas still equals what it left.`),
      parameters: schema({}, []),
    },
    async execute(raw, signal, call) {
      if (!isObject(raw) || Object.keys(raw).length > 0) fail(`main-brain-${action}-arguments-invalid`);
      const operationId = operationIdOf(call);
      const steps = plan(capabilityId, action, operationId, `agent-change-${action}`, `${action === 'undo' ? 'Undo' : 'Redo'} the latest agent change.`, 'Do not change anything else.');
      return hand.executeCompositionOnce(operationId, async () => ({ ...(await (action === 'undo' ? hand.undoLatestZezazeChange(signal) : hand.redoLatestZezazeChange(signal))) }), signal, steps);
    },
  };
}

/** The direct tools of this hand, in the order a turn offers them. */
export function createReliableHandDirectTools(hand: MainBrainReliableHand): AgentTool[] {
  return [createEditableTextNoteTool(hand), createLiteraryScriptDocumentTool(hand), createNodeMoveTool(hand), ...createStoryboardDraftTools(hand), agentChangeTool(hand, 'undo'), agentChangeTool(hand, 'redo')];
}
