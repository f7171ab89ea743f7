// A CSV or XLSX attachment of the turn: its headers read without inferring
// anything, and a confirmation card that creates one new production table from
// a reviewed column mapping, keeping the exact attachment until the user decides.
import { parseSpreadsheet, previewSpreadsheetImport, spreadsheetImportFields } from '../../../production';
import type { AgentTool } from '../../runtime/loop/minimalAgentRunner';
import { exactKeys, isObject, nonBlank, type Data } from '../validators/shared';
import { confirmationTool, fail, objectSchema, text, type ConfirmationToolContext } from './pendingAction';

const formats = ['csv', 'xlsx'];
const index = { type: 'integer', minimum: 0 };
const format = { type: 'string', enum: formats };
const isIndex = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v >= 0;

export function createSpreadsheetInspectionTool(attachments: readonly unknown[]): AgentTool {
  const code = 'main-brain-spreadsheet-inspection-attachment-unavailable';
  return {
    definition: {
      name: 'inspect_spreadsheet_attachment',
      description: 'The headers and row count of one CSV or XLSX attachment of the current message. It infers no mapping and creates nothing.',
      parameters: objectSchema({ attachmentIndex: index, format }, ['attachmentIndex', 'format']),
    },
    async execute(args) {
      if (!isObject(args) || !exactKeys(args, ['attachmentIndex', 'format']) || !isIndex(args.attachmentIndex) || !formats.includes(String(args.format))) fail(code);
      const { attachmentIndex, format: kind } = args as { attachmentIndex: number; format: 'csv' | 'xlsx' };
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
  const keys = ['title', 'attachmentIndex', 'format', 'mapping'];
  const mappingSchema = objectSchema(Object.fromEntries(spreadsheetImportFields.map((f) => [f, { type: ['string', 'null'] }])), [...spreadsheetImportFields]);
  return confirmationTool(context, {
    name: 'prepare_spreadsheet_import_confirmation',
    capabilityId: 'zezaze.production-table.import-spreadsheet',
    rule: 'Parameter rule: one attachment of the current message and a reviewed mapping of all ten shot fields to its headers (null for none; scene and visualDescription required); confirming creates one new production table and changes nothing else.',
    parameters: objectSchema({ title: text, attachmentIndex: index, format, mapping: mappingSchema }, keys),
    prefix: 'main-brain-spreadsheet-import',
    missingCallId: `${codes}-missing-operation-id`,
    parse(args) {
      const invalid = `${codes}-invalid-arguments`;
      if (!isObject(args) || !exactKeys(args, keys) || !nonBlank(args.title) || !isIndex(args.attachmentIndex) || !formats.includes(String(args.format))) return fail(invalid);
      const mapping = args.mapping;
      if (!isObject(mapping) || !exactKeys(mapping, spreadsheetImportFields) || !spreadsheetImportFields.every((f) => mapping[f] === null || nonBlank(mapping[f]))) return fail(invalid);
      const trimmedMapping = Object.fromEntries(spreadsheetImportFields.map((f) => [f, mapping[f] === null ? null : (mapping[f] as string).trim()]));
      return { title: (args.title as string).trim(), attachmentIndex: args.attachmentIndex as number, format: args.format as string, mapping: trimmedMapping };
    },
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
          input: { ...input, _sourceData: source } as Data,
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
