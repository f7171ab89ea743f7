// Exporting an approved delivery checklist as a hand-off package: the preflight
// that decides whether it may run, the deliverable records, the manifest and
// the Markdown the package holds, the folder choice, the host's export and the
// receipt kept on the document node.
import { exportHandoffPackageOnHost, invokeService, type HandoffExportRequest, type HandoffExportResult } from '../shell/host';
import { nodeTitle, type ZezazeEdge } from '../zezaze';
import { type CanvasNode, type CreativeRevision, type ProductionReference } from '../documents';
import type { Data } from '../shell/records';

const isObject = (v: unknown): v is Data => !!v && typeof v === 'object' && !Array.isArray(v);
const trimmed = (v: unknown) => (typeof v === 'string' ? v.trim() : '');
const finite = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);

export interface HandoffExportInput {
  outputDirectory: string;
  projectId: string;
  projectName: string;
  documentNodeId: string;
  documentTitle: string;
  revision: CreativeRevision;
  nodes: readonly CanvasNode[];
  edges: readonly Pick<ZezazeEdge, 'source' | 'target'>[];
}

export type HandoffIssueCode =
  | 'revision-not-approved'
  | 'reference-node-missing'
  | 'reference-revision-missing'
  | 'reference-revision-unapproved'
  | 'unsupported-reference-type'
  | 'asset-id-missing'
  | 'media-still-running'
  | 'provenance-unknown'
  | 'license-unknown'
  | 'license-restricted'
  | 'model-missing'
  | 'cost-unsettled'
  | 'review-missing';

export interface HandoffPreflightIssue {
  code: HandoffIssueCode;
  severity: 'blocking' | 'todo';
  nodeId?: string;
  label?: string;
}

export interface HandoffPreflightResult {
  ready: boolean;
  issues: HandoffPreflightIssue[];
  blockingCount: number;
  todoCount: number;
}

export interface HandoffDeliverable {
  sequence: number;
  nodeId: string;
  revisionId?: string;
  rowId?: string;
  assetId?: string;
  roles: string[];
  label: string;
  referenceType: 'document' | 'table' | 'media' | 'unknown';
  mediaType: 'image' | 'video' | 'music' | 'tts' | 'unknown';
  modelId?: string;
  externalTaskId?: string;
  costStatus?: string;
  actualCost?: number;
  refundedAmount?: number;
  refunded?: boolean;
  durationSeconds?: number;
  resolution?: string;
  aspectRatio?: string;
  sourceNodeIds: string[];
  provenance?: Data;
  license?: { status: string; label?: string; sourceUrl?: string };
  reviewDecision?: { disposition: string; reason: string; sourceVersionId: string };
  running: boolean;
}

const mediaNodeTypes: Record<string, { mediaType: HandoffDeliverable['mediaType']; field: string }> = {
  exportImageNode: { mediaType: 'image', field: 'imageUrl' },
  exportVideoNode: { mediaType: 'video', field: 'videoUrl' },
  exportMusicNode: { mediaType: 'music', field: 'audioUrl' },
  exportTtsNode: { mediaType: 'tts', field: 'audioUrl' },
};

function referenceTypeOf(type: string | undefined): HandoffDeliverable['referenceType'] {
  if (type === 'creativeScriptNode') return 'document';
  if (type === 'storyboardWorkbenchNode') return 'table';
  return type && mediaNodeTypes[type] ? 'media' : 'unknown';
}

function nodeAssetId(node: CanvasNode | undefined): string | undefined {
  const media = node?.type ? mediaNodeTypes[node.type] : undefined;
  if (!node || !media) return undefined;
  const value = trimmed(node.data[media.field]);
  if (!value.startsWith('asset:') || value.startsWith('asset://')) return undefined;
  return value.slice('asset:'.length).trim() || undefined;
}

export function buildHandoffDeliverable(
  reference: ProductionReference,
  index: number,
  nodesById: ReadonlyMap<string, CanvasNode>,
  edges: readonly Pick<ZezazeEdge, 'source' | 'target'>[],
): HandoffDeliverable {
  const node = nodesById.get(reference.nodeId);
  const data = node?.data ?? {};
  const deliverable: HandoffDeliverable = {
    sequence: index + 1,
    nodeId: reference.nodeId,
    roles: [...(reference.roles ?? [])],
    label: reference.label?.trim() ? reference.label : node ? nodeTitle(node.type ?? '', data) || node.id : reference.nodeId,
    referenceType: referenceTypeOf(node?.type),
    mediaType: (node?.type && mediaNodeTypes[node.type]?.mediaType) || 'unknown',
    sourceNodeIds: edges.filter((e) => e.target === reference.nodeId).map((e) => e.source),
    running: data.isGenerating === true,
  };
  const put = <K extends keyof HandoffDeliverable>(key: K, value: HandoffDeliverable[K] | undefined | '') => {
    if (value !== undefined && value !== '') deliverable[key] = value as HandoffDeliverable[K];
  };
  put('revisionId', reference.revisionId);
  put('rowId', reference.rowId);
  put('assetId', reference.assetId || nodeAssetId(node));
  put('modelId', trimmed(data.generationModelId));
  put('externalTaskId', trimmed(data.generationExternalTaskId));
  put('costStatus', trimmed(data.generationCostStatus));
  put('actualCost', finite(data.generationActualCost));
  put('refundedAmount', finite(data.generationRefundedAmount));
  if (typeof data.generationRefunded === 'boolean') deliverable.refunded = data.generationRefunded;
  put('durationSeconds', finite(data.duration));
  put('resolution', trimmed(data.generationResolution) || trimmed(data.resolution));
  put('aspectRatio', trimmed(data.aspectRatio));
  if (isObject(data.assetProvenance)) {
    deliverable.provenance = data.assetProvenance;
    const license = isObject(data.assetProvenance.license) ? data.assetProvenance.license : undefined;
    if (trimmed(license?.status)) {
      deliverable.license = { status: trimmed(license!.status) };
      if (trimmed(license!.label)) deliverable.license.label = trimmed(license!.label);
      if (trimmed(license!.sourceUrl)) deliverable.license.sourceUrl = trimmed(license!.sourceUrl);
    }
  }
  const decisions = Array.isArray(data.reviewDecisions) ? data.reviewDecisions : [];
  const last = decisions[decisions.length - 1];
  if (isObject(last) && trimmed(last.disposition) && trimmed(last.sourceVersionId)) {
    deliverable.reviewDecision = { disposition: trimmed(last.disposition), reason: trimmed(last.reason), sourceVersionId: trimmed(last.sourceVersionId) };
  }
  return deliverable;
}

const deliverablesOf = (input: Pick<HandoffExportInput, 'revision' | 'nodes' | 'edges'>) => {
  const byId = new Map(input.nodes.map((n) => [n.id, n]));
  return (input.revision.references ?? []).map((ref, i) => buildHandoffDeliverable(ref, i, byId, input.edges));
};

export function runHandoffPreflight(input: Pick<HandoffExportInput, 'revision' | 'nodes' | 'edges'>): HandoffPreflightResult {
  const issues: HandoffPreflightIssue[] = [];
  if (input.revision.status !== 'approved') issues.push({ code: 'revision-not-approved', severity: 'blocking' });
  const byId = new Map(input.nodes.map((n) => [n.id, n]));
  for (const d of deliverablesOf(input)) {
    const add = (code: HandoffIssueCode, severity: 'blocking' | 'todo' = 'blocking') => issues.push({ code, severity, nodeId: d.nodeId, label: d.label });
    const node = byId.get(d.nodeId);
    if (!node) {
      add('reference-node-missing');
      continue;
    }
    if (d.referenceType === 'document' || d.referenceType === 'table') {
      const revisions = Array.isArray(node.data.revisions) ? (node.data.revisions as Data[]) : [];
      const revision = d.revisionId ? revisions.find((r) => trimmed(r.id) === d.revisionId!.trim()) : undefined;
      if (!revision) add('reference-revision-missing');
      else if (revision.status !== 'approved') add('reference-revision-unapproved');
      continue;
    }
    if (d.referenceType === 'unknown') add('unsupported-reference-type');
    if (!d.assetId) add('asset-id-missing');
    if (d.running) add('media-still-running');
    const origin = trimmed(d.provenance?.origin);
    if (!origin || origin === 'unknown') add('provenance-unknown');
    if (!d.license || d.license.status === 'unknown') add('license-unknown');
    else if (d.license.status === 'restricted') add('license-restricted');
    if (!d.modelId) add('model-missing', 'todo');
    if (d.actualCost === undefined || d.costStatus !== 'actual') add('cost-unsettled', 'todo');
    if (!d.reviewDecision) add('review-missing', 'todo');
  }
  const blockingCount = issues.filter((i) => i.severity === 'blocking').length;
  return { ready: blockingCount === 0, issues, blockingCount, todoCount: issues.length - blockingCount };
}

// ---- the Markdown --------------------------------------------------------------------

/** A table cell: line breaks become spaces, "|" is escaped. */
export const escapeMarkdownCell = (value: string) => value.replace(/\r\n|\r|\n/g, ' ').replace(/\|/g, '\\|');

/** A code span whose fence is longer than any back-quote run inside it (inside a table, so the cell rules apply). */
export function markdownCodeSpan(value: string): string {
  const content = escapeMarkdownCell(value);
  const longest = Math.max(0, ...[...content.matchAll(/`+/g)].map((m) => m[0].length));
  const fence = '`'.repeat(longest + 1);
  const pad = content.startsWith('`') || content.endsWith('`') ? ' ' : '';
  return `${fence}${pad}${content}${pad}${fence}`;
}

const mediaNames: Record<string, string> = { image: '图片', video: '视频', music: '音乐', tts: '配音', unknown: '未知' };
const originNames: Record<string, string> = {
  'user-provided': '用户提供',
  'provider-generated': '服务生成',
  'third-party-declared': '第三方声明',
  unknown: '来源未知',
};
const licenseNames: Record<string, string> = {
  'provider-terms': '适用服务方条款',
  'user-declared': '用户声明',
  'third-party-declared': '第三方声明',
  restricted: '限制使用',
  unknown: '许可未知',
};
/** The review dispositions of formal decisions, named as the downstream team reads them. */
const dispositionNames: Record<string, string> = { keep: '采用', reject: '拒绝', 'needs-review': '待复核', 'revision-requested': '要求修改' };
const todoTasks: Partial<Record<HandoffIssueCode, string>> = {
  'model-missing': '补充模型记录',
  'cost-unsettled': '等待实际成本结算',
  'review-missing': '完成素材检阅',
};

const oneLine = (value: string) => value.replace(/\r\n|\r|\n/g, ' ');
const stableId = (d: HandoffDeliverable) => markdownCodeSpan(d.revisionId || d.assetId || '待补充');

function deliverableRow(d: HandoffDeliverable): string {
  let cells: string[];
  if (d.referenceType === 'document' || d.referenceType === 'table') {
    cells = [String(d.sequence), d.referenceType === 'document' ? '正式文件' : '制作表格', escapeMarkdownCell(d.label), '已锁定正式版本', stableId(d), '不适用', '项目内部正式产物', '不适用', '版本已确认'];
  } else {
    const spec = [d.durationSeconds !== undefined ? `${d.durationSeconds} 秒` : '', d.resolution ?? '', d.aspectRatio ?? ''].filter(Boolean).join(' / ');
    const origin = trimmed(d.provenance?.origin);
    const originName = origin ? (originNames[origin] ?? origin) : '来源未知';
    const licenseName = d.license ? d.license.label || (licenseNames[d.license.status] ?? d.license.status) : '许可未知';
    const refund = d.refunded ? `（已退款${d.refundedAmount !== undefined ? ` ¥${d.refundedAmount}` : ''}）` : '';
    const cost = d.actualCost === undefined ? '尚未结算' : `¥${d.actualCost}${refund}`;
    const review = d.reviewDecision
      ? `${dispositionNames[d.reviewDecision.disposition] ?? d.reviewDecision.disposition}${d.reviewDecision.reason ? `：${d.reviewDecision.reason}` : ''}`
      : '尚未检阅';
    cells = [
      String(d.sequence),
      mediaNames[d.mediaType] ?? '未知',
      escapeMarkdownCell(d.label),
      spec || '—',
      stableId(d),
      d.modelId || '待补充',
      escapeMarkdownCell(`${originName}；${licenseName}`),
      cost,
      escapeMarkdownCell(review),
    ];
  }
  return `| ${cells.join(' | ')} |`;
}

function traceBlock(d: HandoffDeliverable): string[] {
  const refs = [d.revisionId, d.rowId].filter((v): v is string => !!v).map(markdownCodeSpan).join(' / ');
  return [
    `### ${d.sequence}. ${oneLine(d.label)}`,
    '',
    `- 画布节点：${markdownCodeSpan(d.nodeId)}`,
    `- 稳定素材：${d.assetId ? markdownCodeSpan(d.assetId) : '待补充'}`,
    `- 文档/表格引用：${refs || '无'}`,
    `- 引用用途：${d.roles.join('、') || '未指定'}`,
    `- 上游节点：${d.sourceNodeIds.map(markdownCodeSpan).join('、') || '无'}`,
    `- 外部服务任务：${d.externalTaskId ? markdownCodeSpan(d.externalTaskId) : '未记录'}`,
    `- 检阅绑定版本：${d.reviewDecision ? markdownCodeSpan(d.reviewDecision.sourceVersionId) : '尚未检阅'}`,
    `- 许可证来源链接：${d.license?.sourceUrl ? oneLine(d.license.sourceUrl) : '未记录'}`,
  ];
}

export function buildHandoffMarkdown(
  projectName: string,
  documentTitle: string,
  revision: CreativeRevision,
  deliverables: readonly HandoffDeliverable[],
  preflight: HandoffPreflightResult,
): string {
  const out: string[] = [
    `# ${oneLine(documentTitle)}`,
    '',
    `项目：${projectName}`,
    `文档版本：${revision.id}`,
    '版本状态：已确认',
    `确认时间：${typeof revision.approvedAt === 'number' ? new Date(revision.approvedAt).toISOString() : '未记录'}`,
    '',
  ];
  revision.sections.forEach((section, i) => {
    if (i > 0) out.push('');
    out.push(`## ${section.title || section.id}`, '', section.content || '待补充');
  });
  out.push('', '## 制作素材顺序', '', '| 顺序 | 类型 | 名称 | 时长与规格 | 稳定版本/素材 ID | 模型 | 来源与许可 | 实际成本 | 检阅结论 |');
  out.push('| ---: | --- | --- | --- | --- | --- | --- | ---: | --- |');
  if (deliverables.length === 0) out.push('| — | — | 暂无可交付媒体 | — | — | — | — | — | — |');
  else out.push(...deliverables.map(deliverableRow));
  out.push('', '## 素材追溯信息', '');
  if (deliverables.length === 0) out.push('暂无可追溯媒体。');
  deliverables.forEach((d, i) => {
    if (i > 0) out.push('');
    out.push(...traceBlock(d));
  });
  out.push('', '## 交接待办', '');
  const todo = preflight.issues.filter((i) => i.severity === 'todo');
  if (todo.length === 0) out.push('- [x] 当前没有未完成的交接待办');
  for (const issue of todo) out.push(`- [ ] ${issue.label ? `${oneLine(issue.label)}：` : ''}${todoTasks[issue.code] ?? issue.code}`);
  out.push('', '## 制作边界', '', '- 本交接包提供通用媒体、顺序、版本、来源、成本与检阅记录。', '- 字幕烧录、精剪、复杂混音和最终调色由下游制作软件完成。');
  return out.join('\n');
}

// ---- the request, the export and its receipt ----------------------------------------------

export function buildHandoffExportRequest(input: HandoffExportInput, now = Date.now()): HandoffExportRequest {
  const preflight = runHandoffPreflight(input);
  if (!preflight.ready) {
    const blocking = preflight.issues.filter((i) => i.severity === 'blocking').map((i) => (i.nodeId ? `${i.code}:${i.nodeId}` : i.code));
    throw new Error(`handoff-preflight-blocked:${blocking.join(',')}`);
  }
  const deliverables = deliverablesOf(input);
  const manifest = {
    schema: 'vellumora-canvas-handoff',
    schemaVersion: 1,
    exportedAt: new Date(now).toISOString(),
    project: { id: input.projectId, name: input.projectName },
    document: {
      nodeId: input.documentNodeId,
      title: input.documentTitle,
      revisionId: input.revision.id,
      status: input.revision.status,
      approvedAt: input.revision.approvedAt,
    },
    sections: input.revision.sections,
    deliverables,
    preflight,
    todo: preflight.issues.filter((i) => i.severity === 'todo'),
  };
  return {
    outputDirectory: input.outputDirectory,
    packageName: `${input.projectName}-handoff`,
    manifestJson: JSON.stringify(manifest),
    markdown: buildHandoffMarkdown(input.projectName, input.documentTitle, input.revision, deliverables, preflight),
    assets: deliverables
      .filter((d) => d.assetId && d.mediaType !== 'unknown')
      .map((d) => ({ assetId: d.assetId!, nodeId: d.nodeId, mediaType: d.mediaType, label: d.label })),
  };
}

export const exportHandoffPackage = (input: HandoffExportInput): Promise<HandoffExportResult> =>
  Promise.resolve().then(() => exportHandoffPackageOnHost(buildHandoffExportRequest(input)));

export type DirectoryChoice = { status: 'cancelled' } | { status: 'selected'; directory: string };

export async function chooseHandoffDirectory(options: { selectionTitle?: string } = {}): Promise<DirectoryChoice> {
  const chosen = await invokeService('dialog', 'open', {
    options: { directory: true, multiple: false, ...(options.selectionTitle ? { title: options.selectionTitle } : {}) },
  });
  return typeof chosen === 'string' && chosen ? { status: 'selected', directory: chosen } : { status: 'cancelled' };
}

export interface HandoffExportReceipt {
  schemaVersion: 1;
  packageName: string;
  copiedAssetCount: number;
  missingAssetCount: number;
  exportedAt: number;
}

export function createHandoffExportReceipt(result: Pick<HandoffExportResult, 'directory' | 'copiedAssetCount' | 'missingAssetCount'>, time: number): HandoffExportReceipt {
  const parts = result.directory.split(/[\\/]/).map((p) => p.trim()).filter(Boolean);
  return {
    schemaVersion: 1,
    packageName: parts[parts.length - 1] ?? 'handoff-package',
    copiedAssetCount: result.copiedAssetCount,
    missingAssetCount: result.missingAssetCount,
    exportedAt: time,
  };
}

export type HandoffExportOutcome =
  | { status: 'cancelled' }
  | { status: 'failed'; issue: string }
  | { status: 'succeeded'; receipt: HandoffExportReceipt; writtenDirectory: string };

export interface HandoffExportDependencies {
  chooseDirectory: (options: { selectionTitle?: string }) => Promise<DirectoryChoice>;
  exportPackage: (input: HandoffExportInput) => Promise<Pick<HandoffExportResult, 'directory' | 'copiedAssetCount' | 'missingAssetCount'>>;
  now: () => number;
}

const countOk = (n: unknown) => Number.isSafeInteger(n) && (n as number) >= 0;

export async function runHandoffExport(
  input: Omit<HandoffExportInput, 'outputDirectory'>,
  options: { selectionTitle?: string } = {},
  dependencies: Partial<HandoffExportDependencies> = {},
): Promise<HandoffExportOutcome> {
  const deps: HandoffExportDependencies = { chooseDirectory: chooseHandoffDirectory, exportPackage: exportHandoffPackage, now: Date.now, ...dependencies };
  try {
    const choice = await deps.chooseDirectory(options);
    if (choice.status !== 'selected') return { status: 'cancelled' };
    const result = await deps.exportPackage({ ...input, outputDirectory: choice.directory });
    if (typeof result.directory !== 'string' || !result.directory.trim() || !countOk(result.copiedAssetCount) || !countOk(result.missingAssetCount)) {
      return { status: 'failed', issue: 'handoff-export-readback-invalid' };
    }
    return { status: 'succeeded', receipt: createHandoffExportReceipt(result, deps.now()), writtenDirectory: result.directory };
  } catch (error) {
    return { status: 'failed', issue: error instanceof Error && error.message ? error.message : 'handoff-export-write-failed' };
  }
}
