// The main brain's readers of what a project has settled (adopted versions,
// reversible drafts, unfinished provider tasks, saved memory) and its one
// memory write: a decision the user explicitly asked to remember, saved by
// compare-and-save so a concurrent change is never overwritten.
import { useProjectStore, useZezazeStore } from '../../../zezaze';
import type { AgentTool } from '../../runtime/loop/minimalAgentRunner';
import { kMaxMemoryEntries, parse_project_memory, type MemoryImportance, type ProjectMemoryEntry, type ProjectMemoryGateway } from '../../runtime/records/projectMemory';
import { isObject, nonBlank, type Data } from '../validators/shared';
import { fail } from './toolArguments';
import { cutText, parseInput, toolInput } from './toolInput';

export interface ContinuitySource {
  /** The open project's records; fails with "main-brain-inactive-project" once it is no longer open. */
  read(): { projectId: string; decisionRecords: unknown[]; operationReceipts: unknown[]; pendingProviderTaskIds?: unknown[] };
}

/** The open project's records and its generations still waiting on a provider. */
export function openProjectContinuity(projectId: string): ContinuitySource {
  return {
    read() {
      const projects = useProjectStore.getState();
      const project = projects.getCurrentProject();
      if (projects.currentProjectId !== projectId || !project) return fail('main-brain-inactive-project');
      const pendingProviderTaskIds = useZezazeStore
        .getState()
        .nodes.filter((n) => n.data.isGenerating === true)
        .map((n) => n.data.generationExternalTaskId);
      return { projectId, decisionRecords: project.decisionRecords ?? [], operationReceipts: project.operationReceipts ?? [], pendingProviderTaskIds };
    },
  };
}

const draftResultFields = ['mainBrainResult', 'mainBrainTextNoteResult', 'mainBrainImageDraftResult', 'mainBrainMediaDraftResult', 'mainBrainCompositionResult'];
const text = (v: unknown) => (typeof v === 'string' ? v : '');
const byText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

const noArguments = toolInput({}, { invalid: 'main-brain-continuity-arguments-invalid' });

export function createProjectContinuityFactsTool(source: ContinuitySource): AgentTool {
  return {
    definition: {
      name: 'read_project_continuity_facts',
      description: 'The settled facts of this project: adopted versions, reversible drafts the agent made, and provider tasks that have not finished.',
      parameters: noArguments.parameters,
    },
    // It reads no argument.
    async execute() {
      const { projectId, decisionRecords, operationReceipts, pendingProviderTaskIds } = source.read();
      const adoptedVersions = decisionRecords
        .filter(isObject)
        .map((d) => ({ decisionId: text(d.decisionId), kind: text(d.kind), targetNodeId: text(d.targetNodeId), targetRevisionId: text(d.targetRevisionId), decidedAt: Number(d.createdAt) }))
        .sort((a, b) => a.decidedAt - b.decidedAt || byText(a.decisionId, b.decisionId));
      const reversibleCreativeDrafts = operationReceipts
        .filter(isObject)
        .flatMap((r) => {
          const result = draftResultFields.map((f) => r[f]).find(isObject);
          if (!result) return [];
          return [{ operationId: text(r.operationId), objectId: text(result.objectId), version: text(result.version), title: text(result.title) }];
        })
        .sort((a, b) => byText(a.operationId, b.operationId));
      const unfinishedProviderTaskIds = [...new Set((pendingProviderTaskIds ?? []).filter(nonBlank).map((id) => id.trim()))].sort(byText);
      return { projectId, adoptedVersions, reversibleCreativeDrafts, unfinishedProviderTaskIds };
    },
  };
}

const criticalKeyWords = ['主角', '角色', '人物', '风格', '畫風', '画风', '规格', '規格', '预算', '預算', '限制', '约束', '約束', '禁止', '唯一', 'character', 'style', 'spec', 'budget', 'constraint'];

export function importanceOf(entry: { category: string; key: string; importance?: MemoryImportance }): MemoryImportance {
  if (entry.importance) return entry.importance;
  if (entry.category === 'engineering-fact') return 'reference';
  const key = entry.key.toLowerCase();
  return entry.category === 'confirmed-fact' && criticalKeyWords.some((w) => key.includes(w)) ? 'critical' : 'standard';
}

/** Keys and values compared as the user means them: NFKC, no white space or punctuation, lower case. */
const normalised = (value: string) => value.normalize('NFKC').replace(/[\s\p{P}\p{S}]/gu, '').toLowerCase();

export interface MemoryToolParts {
  projectId: string;
  sourceMessageId: string;
  gateway: ProjectMemoryGateway;
  now?: () => number;
  newId?: () => string;
}

const activeNow = (entry: ProjectMemoryEntry, now: number) => entry.status === 'active' && (entry.validUntil === undefined || entry.validUntil > now);

export function createSavedProjectMemoryTool(parts: MemoryToolParts): AgentTool {
  const now = parts.now ?? Date.now;
  return {
    definition: { name: 'read_saved_project_memory', description: 'The active decisions and facts saved for this project, with their importance and source.', parameters: noArguments.parameters },
    // It reads no argument.
    async execute() {
      const row = await parts.gateway.load(parts.projectId);
      const entries = row ? parse_project_memory(parts.projectId, row.memoryJson).filter((e) => activeNow(e, now())) : [];
      return {
        projectId: parts.projectId,
        entries: entries.map((e) => ({ id: e.id, key: e.key, value: e.value, category: e.category, importance: importanceOf(e), source: e.source, updatedAt: e.updatedAt })),
      };
    },
  };
}

const savedAnswer = (key: string) => `已保存项目续接决定“${key}”。它不会修改画布；后续新任务会以这条已保存事实为依据续接项目。`;

const invalidContent = 'main-brain-project-memory-invalid-content';
const decisionInput = toolInput({ key: cutText(120, invalidContent), value: cutText(800, invalidContent) }, { invalid: invalidContent });

export function createContinuityDecisionTool(parts: MemoryToolParts): AgentTool {
  const now = parts.now ?? Date.now;
  const newId = parts.newId ?? (() => crypto.randomUUID());
  return {
    definition: {
      name: 'save_project_continuity_decision',
      description:
        'Use only when the complete current message explicitly asks to remember or save a project decision. The exact message is kept as the source; a saved fact with the same key and another value is never replaced silently.',
      parameters: decisionInput.parameters,
    },
    async execute(raw, _signal, call) {
      if (!nonBlank(call?.callId)) fail('main-brain-project-memory-operation-id-missing');
      const { key, value } = parseInput(decisionInput, raw);
      const { gateway } = parts;
      if (!gateway.saveIfUnchanged) return fail('main-brain-project-memory-cas-unavailable');
      const row = await gateway.load(parts.projectId);
      const stored = row ? parse_project_memory(parts.projectId, row.memoryJson) : [];
      const applied = stored.find((e) => e.memoryOperationId === call.callId);
      if (applied) return { status: 'already-applied', memoryId: applied.id, key: applied.key, value: applied.value };
      const sameKey = stored.filter((e) => e.status === 'active' && normalised(e.key) === normalised(key));
      const same = sameKey.find((e) => normalised(e.value) === normalised(value));
      if (same) return { status: 'already-active', memoryId: same.id, key: same.key, value: same.value };
      if (sameKey.length > 0) fail('main-brain-project-memory-conflict-requires-explicit-replacement');
      if (stored.length >= kMaxMemoryEntries) fail('main-brain-project-memory-capacity-reached');
      const at = Math.max(now(), (row?.updatedAt ?? -Infinity) + 1);
      const entry: ProjectMemoryEntry = {
        id: newId(),
        projectId: parts.projectId,
        category: 'confirmed-fact',
        status: 'active',
        key,
        value,
        confidence: 1,
        importance: importanceOf({ category: 'confirmed-fact', key }),
        source: { kind: 'task-message', id: parts.sourceMessageId },
        memoryOperationId: call.callId,
        memoryReceiptId: newId(),
        memoryOperationKind: 'remember',
        createdAt: at,
        updatedAt: at,
      };
      if (!(await gateway.saveIfUnchanged(parts.projectId, JSON.stringify([...stored, entry]), row?.updatedAt ?? null, at))) fail('main-brain-project-memory-version-drift');
      const reread = await gateway.load(parts.projectId);
      const found = reread
        ? parse_project_memory(parts.projectId, reread.memoryJson).some(
            (e) => e.memoryOperationId === call.callId && e.id === entry.id && e.key === key && e.value === value && e.memoryReceiptId === entry.memoryReceiptId,
          )
        : false;
      if (!found) fail('main-brain-project-memory-save-not-verified');
      return { status: 'saved', memoryId: entry.id, key, value, sourceMessageId: parts.sourceMessageId, receiptId: entry.memoryReceiptId, verifiedMemoryVersion: reread!.updatedAt };
    },
    finalAnswerFromReceipt: (result) =>
      isObject(result) && ['saved', 'already-active', 'already-applied'].includes(String(result.status)) && nonBlank(result.key) ? savedAnswer(result.key) : undefined,
  };
}

/** The two memory tools of a turn, in the order it offers them. */
export const createProjectMemoryTools = (parts: MemoryToolParts): AgentTool[] => [createSavedProjectMemoryTool(parts), createContinuityDecisionTool(parts)];
