// Spreadsheet inspection and the import confirmation over a real CSV data URL:
// headers without inference, the card with its source snapshot and mapping, and
// the refusals that save nothing.
import { beforeEach, describe, expect, it } from 'vitest';

import { spreadsheetImportFields } from '../../../production';
import type { VNextPendingAction } from '../../runtime/records/recordStores';
import type { ConfirmationToolContext } from './pendingAction';
import { createSpreadsheetTools } from './spreadsheetTools';

const signal = new AbortController().signal;
const csv = (text: string) => `data:text/csv;base64,${btoa(String.fromCharCode(...new TextEncoder().encode(text)))}`;
const sheet = csv('\uFEFF镜号,场景,画面,时长\n1,车站,雨夜,3\n2,车内,灯光,\n');
const attachments = [sheet, 'data:text/csv;base64,@@@'];
const mapping = (extra: Record<string, string | null> = {}) => ({ ...Object.fromEntries(spreadsheetImportFields.map((f) => [f, null])), shotNumber: '镜号', scene: '场景', visualDescription: '画面', durationSeconds: '时长', ...extra });

let saved: VNextPendingAction[];
let tools: ReturnType<typeof createSpreadsheetTools>;
beforeEach(() => {
  saved = [];
  const context: ConfirmationToolContext = { projectId: 'p', threadId: 't', turnId: 'u', now: () => 9, sourceMessage: { id: 'm', fullText: '导入表格' }, port: {}, save: async (a) => void saved.push(a) };
  tools = createSpreadsheetTools(context, attachments);
});
const [inspect, prepare] = [0, 1].map((i) => (args: unknown, callId = 'k1') => tools[i]!.execute(args as never, signal, { callId, turn: 1 }) as Promise<Record<string, unknown>>);

describe('spreadsheet tools', () => {
  it('reads the headers of a CSV with its byte-order mark removed', async () => {
    await expect(inspect!({ attachmentIndex: 0, format: 'csv' })).resolves.toEqual({ attachmentIndex: 0, format: 'csv', headers: ['镜号', '场景', '画面', '时长'], sourceRowCount: 2 });
    await expect(inspect!({ attachmentIndex: 5, format: 'csv' })).rejects.toThrow('main-brain-spreadsheet-inspection-attachment-unavailable');
    await expect(inspect!({ attachmentIndex: 1, format: 'csv' })).rejects.toThrow('main-brain-spreadsheet-inspection-invalid-file');
  });

  it('prepares a card that keeps the attachment snapshot and names the mapping', async () => {
    const receipt = await prepare!({ title: ' 分镜 ', attachmentIndex: 0, format: 'csv', mapping: mapping() });
    expect(receipt).toEqual({ actionId: 'main-brain-spreadsheet-import:k1:0', title: '分镜', attachmentIndex: 0, sourceRowCount: 2, imported: false, persisted: true });
    const action = saved[0] as unknown as { conclusion: { conclusion: string; result: { proposals: Record<string, unknown>[] } }; confirmationSummary: Record<string, unknown>; actionBoundary: Record<string, unknown> };
    expect(action.conclusion.conclusion).toBe('已准备将 2 行表格导入为“分镜”的确认。点击确认后才会创建新工作台。');
    expect(action.conclusion.result.proposals[0]).toMatchObject({ operation: 'create', targetIds: [], changeScope: [], input: { title: '分镜', _sourceData: sheet } });
    expect(action.actionBoundary).toMatchObject({ minExistingTargets: 0, maxExistingTargets: 0 });
    expect('targetId' in action.confirmationSummary).toBe(false);
    expect(action.confirmationSummary.parameters).toEqual([
      { key: 'target', value: '分镜' },
      { key: 'source', value: 'CSV · 镜号 / 场景 / 画面 / 时长' },
      { key: 'rows', value: '2' },
      { key: 'mapping', value: '镜号 → shotNumber；场景 → scene；时长 → durationSeconds；画面 → visualDescription' },
      { key: 'scope', value: '仅创建一个新的可编辑工作台，不修改任何既有对象。' },
    ]);
  });

  it.each([
    ['visualDescription left unmapped', { mapping: mapping({ visualDescription: null }) }, 'main-brain-spreadsheet-import-confirmation-preview-unavailable'],
    ['two fields on one header', { mapping: mapping({ camera: '场景' }) }, 'main-brain-spreadsheet-import-confirmation-preview-unavailable'],
    ['a mapping missing a field', { mapping: { scene: '场景' } }, 'main-brain-spreadsheet-import-confirmation-invalid-arguments'],
    ['a blank header', { mapping: mapping({ camera: ' ' }) }, 'main-brain-spreadsheet-import-confirmation-invalid-arguments'],
    ['an attachment that is not there', { attachmentIndex: 4 }, 'main-brain-spreadsheet-import-confirmation-preview-unavailable'],
  ])('refuses %s and saves nothing', async (_name, change, code) => {
    await expect(prepare!({ title: '分镜', attachmentIndex: 0, format: 'csv', mapping: mapping(), ...change })).rejects.toThrow(code);
    expect(saved).toHaveLength(0);
  });
});
