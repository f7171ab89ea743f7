// Saved project memory and continuity facts: the importance rule, what counts
// as already saved, the refusals, the compare-and-save that never overwrites a
// concurrent change, and the continuity facts in their order.
import { beforeEach, describe, expect, it } from 'vitest';

import { resetZezazeStore, useProjectStore } from '../../../zezaze';
import type { AgentTool } from '../../runtime/loop/minimalAgentRunner';
import type { ProjectMemoryGateway, ProjectMemoryRow } from '../../runtime/records/projectMemory';
import { createContinuityDecisionTool, createProjectContinuityFactsTool, createSavedProjectMemoryTool, importanceOf, openProjectContinuity } from './memoryTools';

const signal = new AbortController().signal;

/** A memory record with the host's compare-and-save; `interleave` changes it between a load and the save. */
class MemoryRecord implements ProjectMemoryGateway {
  row: ProjectMemoryRow | null = null;
  interleave?: () => void;
  async load() {
    return this.row && { ...this.row };
  }
  async save() {
    throw new Error('unconditional save is not used');
  }
  async saveIfUnchanged(projectId: string, memoryJson: string, expected: number | null, updatedAt: number) {
    this.interleave?.();
    if ((this.row?.updatedAt ?? null) !== expected) return false;
    this.row = { projectId, memoryJson, updatedAt };
    return true;
  }
}

let record: MemoryRecord;
let save: AgentTool;
let ids: number;
beforeEach(() => {
  record = new MemoryRecord();
  ids = 0;
  save = createContinuityDecisionTool({ projectId: 'p', sourceMessageId: 'm1', gateway: record, now: () => 50, newId: () => `id-${++ids}` });
});
const remember = (args: unknown, callId = 'c1') => save.execute(args as never, signal, { callId, turn: 1 }) as Promise<Record<string, unknown>>;

describe('saving a continuity decision', () => {
  it('saves once, answers a repeat by call id or by equal content, and refuses a conflicting value', async () => {
    const saved = await remember({ key: '主角', value: '林雨' });
    expect(saved).toEqual({ status: 'saved', memoryId: 'id-1', key: '主角', value: '林雨', sourceMessageId: 'm1', receiptId: 'id-2', verifiedMemoryVersion: 50 });
    expect(JSON.parse(record.row!.memoryJson)[0]).toMatchObject({ importance: 'critical', source: { kind: 'task-message', id: 'm1' }, memoryOperationId: 'c1', memoryOperationKind: 'remember' });
    await expect(remember({ key: '主角', value: '林雨' })).resolves.toMatchObject({ status: 'already-applied', memoryId: 'id-1' });
    await expect(remember({ key: ' 主角！', value: '林 雨' }, 'c2')).resolves.toMatchObject({ status: 'already-active', memoryId: 'id-1' });
    await expect(remember({ key: '主角', value: '张三' }, 'c3')).rejects.toThrow('main-brain-project-memory-conflict-requires-explicit-replacement');
    expect(save.finalAnswerFromReceipt!(saved)).toBe('已保存项目续接决定“主角”。它不会修改画布；后续新任务会以这条已保存事实为依据续接项目。');
  });

  it('cuts a long key to 120 characters and stamps after the stored time', async () => {
    record.row = { projectId: 'p', memoryJson: '[]', updatedAt: 80 };
    const saved = await remember({ key: 'k'.repeat(130), value: 'v' });
    expect([(saved.key as string).length, saved.verifiedMemoryVersion]).toEqual([120, 81]);
  });

  it.each([
    ['a blank value', { key: 'a', value: '  ' }, 'main-brain-project-memory-invalid-content'],
    ['a concurrent change between load and save', { key: 'a', value: 'b' }, 'main-brain-project-memory-version-drift'],
  ])('refuses %s and saves nothing', async (name, args, code) => {
    if (name.startsWith('a concurrent')) record.interleave = () => void (record.row = { projectId: 'p', memoryJson: '[]', updatedAt: 7 });
    await expect(remember(args)).rejects.toThrow(code);
    expect(record.row?.memoryJson ?? '[]').toBe('[]');
  });

  it('needs a call id and a compare-and-save', async () => {
    await expect(save.execute({ key: 'a', value: 'b' }, signal, { turn: 1 } as never)).rejects.toThrow('main-brain-project-memory-operation-id-missing');
    const plain = createContinuityDecisionTool({ projectId: 'p', sourceMessageId: 'm1', gateway: { load: async () => null, save: async () => undefined } });
    await expect(plain.execute({ key: 'a', value: 'b' }, signal, { callId: 'c', turn: 1 })).rejects.toThrow('main-brain-project-memory-cas-unavailable');
  });
});

describe('reading saved memory and continuity facts', () => {
  it.each([
    ['engineering-fact', 'x', 'reference'],
    ['confirmed-fact', 'Visual STYLE', 'critical'],
    ['confirmed-fact', '片名', 'standard'],
    ['preference', '预算', 'standard'],
  ])('gives a %s keyed %s the importance %s', (category, key, importance) => {
    expect(importanceOf({ category, key })).toBe(importance);
  });

  it('lists only active entries still valid', async () => {
    const entry = (id: string, extra: Record<string, unknown>) => ({ id, projectId: 'p', category: 'confirmed-fact', key: id, value: 'v', confidence: 1, source: { kind: 'task-message', id: 'm' }, createdAt: 1, updatedAt: 1, status: 'active', ...extra });
    record.row = { projectId: 'p', memoryJson: JSON.stringify([entry('kept', {}), entry('expired', { validUntil: 10 }), entry('revoked', { status: 'revoked' })]), updatedAt: 1 };
    const read = await createSavedProjectMemoryTool({ projectId: 'p', sourceMessageId: 'm', gateway: record, now: () => 20 }).execute({}, signal, { callId: 'r', turn: 1 });
    expect((read as { entries: { id: string }[] }).entries.map((e) => e.id)).toEqual(['kept']);
  });

  it('orders adopted versions by time and drafts by operation, and refuses once the project closed', async () => {
    resetZezazeStore();
    const decisionRecords = [
      { decisionId: 'd2', kind: 'approve', targetNodeId: 'doc', targetRevisionId: 'r2', createdAt: 5 },
      { decisionId: 'd1', kind: 'approve', targetNodeId: 'doc', targetRevisionId: 'r1', createdAt: 5 },
    ];
    const operationReceipts = [
      { operationId: 'op-b', mainBrainTextNoteResult: { objectId: 'n', version: 'v', title: '笔记' } },
      { operationId: 'op-a', mainBrainImageDraftResult: { objectId: 'i', version: 'w', title: '草稿' } },
      { operationId: 'op-c', mainBrainZezazeNodeMoveResult: { objectId: 'm' } },
    ];
    useProjectStore.setState({ currentProjectId: 'p', currentProject: { id: 'p', name: 'Film', decisionRecords, operationReceipts } as never });
    const tool = createProjectContinuityFactsTool(openProjectContinuity('p'));
    const facts = (await tool.execute({}, signal, { callId: 'f', turn: 1 })) as Record<string, { decisionId?: string; operationId?: string }[]>;
    expect(facts.adoptedVersions!.map((d) => d.decisionId)).toEqual(['d1', 'd2']);
    expect(facts.reversibleCreativeDrafts!.map((d) => d.operationId)).toEqual(['op-a', 'op-b']);
    useProjectStore.setState({ currentProjectId: 'q' });
    await expect(tool.execute({}, signal, { callId: 'f', turn: 1 })).rejects.toThrow('main-brain-inactive-project');
  });
});
