// A CSV or XLSX attachment of the turn: its headers read without inferring
// anything, and a confirmation card that creates one new production table from
// a reviewed column mapping, keeping the exact attachment until the user decides.
import { parseSpreadsheet, previewSpreadsheetImport, spreadsheetImportFields } from '../../../production';
import type { AgentTool } from '../../runtime/loop/minimalAgentRunner';
import * as v from 'valibot';

import { confirmationTool, fail, type ConfirmationToolContext } from './pendingAction';
import { entries, integer, oneOf, parseInput, text, toolInput } from './toolInput';

const formats = ['csv', 'xlsx'] as const;
const index = (code: string) => v.pipe(integer(code), v.minValue(0, code));
/** A header name, trimmed and not blank, or null for none. */
const header = (code: string) => v.nullable(v.pipe(v.string(code), v.check((name: string) => name.trim() !== '', code), v.trim()));

export function createSpreadsheetInspectionTool(attachments: readonly unknown[]): AgentTool {
  const code = 'main-brain-spreadsheet-inspection-attachment-unavailable';
  const input = toolInput({ attachmentIndex: index(code), format: oneOf(formats, code) }, { invalid: code, extra: code });
  return {
    definition: {
      name: 'inspect_spreadsheet_attachment',
      description: 'The headers and row count of one CSV or XLSX attachment of the current message. It infers no mapping and creates nothing.',
      parameters: input.parameters,
    },
    async execute(args) {
      const { attachmentIndex, format: kind } = parseInput(input, args);
      const source = attachments[attachmentIndex];
      if (typeof source !== 'string') return fail(code);
      let parsed;
      try {
        parsed = parseSpreadsheet(source, kind);
      } catch {
        return fail('main-brain-spreadsheet-inspection-invalid-file');
      }
      return { attachmentIndex, format: kind, headers: parsed.headers, sourceRowCount: parsed.rows.length };
    },
  };
}

export function createSpreadsheetImportConfirmationTool(context: ConfirmationToolContext, attachments: readonly unknown[]): AgentTool {
  const codes = 'main-brain-spreadsheet-import-confirmation';
  const invalid = `${codes}-invalid-arguments`;
  const mapping = entries(Object.fromEntries(spreadsheetImportFields.map((f) => [f, header(invalid)])), invalid);
  const input = toolInput({ title: text(invalid), attachmentIndex: index(invalid), format: oneOf(formats, invalid), mapping }, { invalid, extra: invalid });
  return confirmationTool(context, {
    name: 'prepare_spreadsheet_import_confirmation',
    capabilityId: 'zezaze.production-table.import-spreadsheet',
    rule: 'Parameter rule: one attachment of the current message and a reviewed mapping of all ten shot fields to its headers (null for none; scene and visualDescription required); confirming creates one new production table and changes nothing else.',
    input,
    prefix: 'main-brain-spreadsheet-import',
    missingCallId: `${codes}-missing-operation-id`,
    parse: (p) => p,
    async prepare(input) {
      const preview = previewSpreadsheetImport(input, attachments);
      if (preview.status !== 'ready') return fail(`${codes}-preview-unavailable`);
      const source = attachments[input.attachmentIndex];
      if (typeof source !== 'string') return fail(`${codes}-source-unavailable`);
      const count = preview.sourceRowCount;
      const mapped = spreadsheetImportFields.filter((f) => input.mapping[f] !== null).map((f) => `${input.mapping[f]} → ${f}`);
      return {
        spec: {
          question: 'Prepare one reliable spreadsheet import confirmation.',
          conclusion: `已准备将 ${count} 行表格导入为“${input.title}”的确认。点击确认后才会创建新工作台。`,
          displayReason: 'The original attachment was parsed and its exact mapping preview was validated before preparation.',
          operation: 'create',
          targets: [],
          input: { ...input, _sourceData: source },
          changeScope: [],
          expected: `Create one new editable ${count}-row production table from the reviewed spreadsheet mapping.`,
          forbidden: 'Do not modify existing workbenches, bridges, drafts, or media; do not create downstream drafts.',
          receiptKind: 'zezaze-mutation',
          constraint: 'Only this persisted attachment snapshot and reviewed mapping may create one new workbench after the reliable button confirmation.',
          parameters: [
            { key: 'target', value: input.title },
            { key: 'source', value: `${input.format.toUpperCase()} · ${preview.headers.join(' / ')}` },
            { key: 'rows', value: String(count) },
            { key: 'mapping', value: mapped.join('；') },
            { key: 'scope', value: '仅创建一个新的可编辑工作台，不修改任何既有对象。' },
          ],
        },
        receipt: { title: input.title, attachmentIndex: input.attachmentIndex, sourceRowCount: count, imported: false },
      };
    },
    finalAnswer: '表格导入确认卡已准备并保存。当前没有创建工作台，也没有修改画布。',
  });
}

/** The spreadsheet inspection and import confirmation of a turn's attachments. */
export const createSpreadsheetTools = (context: ConfirmationToolContext, attachments: readonly unknown[]): AgentTool[] => [
  createSpreadsheetInspectionTool(attachments),
  createSpreadsheetImportConfirmationTool(context, attachments),
];
