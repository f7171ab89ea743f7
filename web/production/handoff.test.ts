// The hand-off preflight, the exact Markdown, the request and the export flow
// with its read-back check.
import { describe, expect, it } from 'vitest';

import '../zezaze';

import {
  buildHandoffExportRequest,
  buildHandoffMarkdown,
  runHandoffExport,
  runHandoffPreflight,
  type HandoffExportInput,
} from './handoff';
import type { CreativeRevision, ProductionReference } from '../documents';

type Data = Record<string, unknown>;
const revision = (references: ProductionReference[], extra: Partial<CreativeRevision> = {}): CreativeRevision => ({
  id: 'rev-h',
  title: 'Delivery',
  status: 'approved',
  sections: [],
  references,
  sourceBindings: [],
  createdAt: 0,
  updatedAt: 0,
  ...extra,
});
const complete: Data = {
  imageUrl: 'asset:k1',
  generationModelId: 'm1',
  generationCostStatus: 'actual',
  generationActualCost: 2,
  assetProvenance: { origin: 'provider-generated', license: { status: 'provider-terms' } },
  reviewDecisions: [{ id: 'd', nodeId: 'img', sourceVersionId: 'asset:k1', disposition: 'keep', reason: 'ok' }],
};
const input = (references: ProductionReference[], nodes: { id: string; type: string; data: Data }[], extra: Partial<CreativeRevision> = {}): HandoffExportInput => ({
  outputDirectory: '/out',
  projectId: 'p',
  projectName: 'Film',
  documentNodeId: 'doc',
  documentTitle: 'Delivery',
  revision: revision(references, extra),
  nodes,
  edges: [],
});
const codes = (i: HandoffExportInput) => runHandoffPreflight(i).issues.map((x) => `${x.code}:${x.severity}`);

describe('hand-off preflight', () => {
  it.each<[string, HandoffExportInput, string[]]>([
    ['a draft without references', input([], [], { status: 'draft' }), ['revision-not-approved:blocking']],
    ['a complete export image', input([{ nodeId: 'img' }], [{ id: 'img', type: 'exportImageNode', data: complete }]), []],
    ['a missing node', input([{ nodeId: 'gone' }], []), ['reference-node-missing:blocking']],
    [
      'a table without revision',
      input([{ nodeId: 'wb' }], [{ id: 'wb', type: 'storyboardWorkbenchNode', data: { revisions: [{ id: 'r1', status: 'approved' }] } }]),
      ['reference-revision-missing:blocking'],
    ],
    [
      'an unapproved document revision',
      input([{ nodeId: 'd', revisionId: ' r1 ' }], [{ id: 'd', type: 'creativeScriptNode', data: { revisions: [{ id: 'r1', status: 'draft' }] } }]),
      ['reference-revision-unapproved:blocking'],
    ],
    [
      'an image generation node, checked further',
      input([{ nodeId: 'gen' }], [{ id: 'gen', type: 'imageNode', data: { ...complete, isGenerating: true } }]),
      ['unsupported-reference-type:blocking', 'asset-id-missing:blocking', 'media-still-running:blocking'],
    ],
    [
      'asset:// media, unknown origin, restricted licence, actual cost missing, an incomplete last review',
      input(
        [{ nodeId: 'img' }],
        [
          {
            id: 'img',
            type: 'exportImageNode',
            data: {
              ...complete,
              imageUrl: 'asset://k1',
              generationModelId: ' ',
              generationActualCost: undefined,
              assetProvenance: { origin: 'unknown', license: { status: 'restricted' } },
              reviewDecisions: [...(complete.reviewDecisions as unknown[]), { disposition: 'keep' }],
            },
          },
        ],
      ),
      ['asset-id-missing:blocking', 'provenance-unknown:blocking', 'license-restricted:blocking', 'model-missing:todo', 'cost-unsettled:todo', 'review-missing:todo'],
    ],
  ])('%s', (_name, given, expected) => {
    expect(codes(given)).toEqual(expected);
  });

  it('blocks the request with every blocking code and node id, and takes asset ids between blanks', () => {
    const blocked = input([{ nodeId: 'gone' }], [], { status: 'draft' });
    expect(() => buildHandoffExportRequest(blocked)).toThrow('handoff-preflight-blocked:revision-not-approved,reference-node-missing:gone');
    const ok = input([{ nodeId: 'img', label: 'Hero' }, { nodeId: 'd', revisionId: 'r1' }], [
      { id: 'img', type: 'exportImageNode', data: { ...complete, imageUrl: ' asset: k9 ' } },
      { id: 'd', type: 'creativeScriptNode', data: { revisions: [{ id: 'r1', status: 'approved' }] } },
    ]);
    const request = buildHandoffExportRequest(ok, Date.UTC(2026, 0, 2));
    expect(request).toMatchObject({ outputDirectory: '/out', packageName: 'Film-handoff', assets: [{ assetId: 'k9', nodeId: 'img', mediaType: 'image', label: 'Hero' }] });
    const manifest = JSON.parse(request.manifestJson);
    expect(manifest).toMatchObject({ schema: 'vellumora-canvas-handoff', schemaVersion: 1, exportedAt: '2026-01-02T00:00:00.000Z', todo: [] });
    expect(manifest.deliverables.map((d: Data) => d.referenceType)).toEqual(['media', 'document']);
  });
});

describe('hand-off Markdown', () => {
  it('is written line for line, cells escaped and dispositions named', () => {
    const nodes = [
      {
        id: 'v|1',
        type: 'exportVideoNode',
        data: {
          videoUrl: 'asset:v1',
          duration: 5,
          resolution: '720p',
          aspectRatio: '16:9',
          generationExternalTaskId: 't`1',
          generationActualCost: 3,
          generationCostStatus: 'actual',
          generationRefunded: true,
          generationRefundedAmount: 1,
          assetProvenance: { origin: 'user-provided', license: { status: 'user-declared', sourceUrl: 'https://l' } },
          reviewDecisions: [{ disposition: 'revision-requested', reason: 'too | dark', sourceVersionId: 'asset:v1' }],
        },
      },
    ];
    const given = input([{ nodeId: 'v|1', label: 'Clip\nA', roles: ['video', 'keyframe'] }], nodes, {
      approvedAt: Date.UTC(2026, 1, 3, 4, 5, 6),
      sections: [
        { id: 's1', title: 'Summary', content: 'All good', required: true },
        { id: 's2', content: '', required: false },
      ],
    });
    const preflight = runHandoffPreflight(given);
    expect(preflight.ready).toBe(true);
    const request = buildHandoffExportRequest(given);
    expect(JSON.parse(request.manifestJson).todo).toEqual([{ code: 'model-missing', severity: 'todo', nodeId: 'v|1', label: 'Clip\nA' }]);
    expect(request.markdown.split('\n')).toEqual([
      '# Delivery',
      '',
      '项目：Film',
      '文档版本：rev-h',
      '版本状态：已确认',
      '确认时间：2026-02-03T04:05:06.000Z',
      '',
      '## Summary',
      '',
      'All good',
      '',
      '## s2',
      '',
      '待补充',
      '',
      '## 制作素材顺序',
      '',
      '| 顺序 | 类型 | 名称 | 时长与规格 | 稳定版本/素材 ID | 模型 | 来源与许可 | 实际成本 | 检阅结论 |',
      '| ---: | --- | --- | --- | --- | --- | --- | ---: | --- |',
      '| 1 | 视频 | Clip A | 5 秒 / 720p / 16:9 | `v1` | 待补充 | 用户提供；用户声明 | ¥3（已退款 ¥1） | 要求修改：too \\| dark |',
      '',
      '## 素材追溯信息',
      '',
      '### 1. Clip A',
      '',
      '- 画布节点：`v\\|1`',
      '- 稳定素材：`v1`',
      '- 文档/表格引用：无',
      '- 引用用途：video、keyframe',
      '- 上游节点：无',
      '- 外部服务任务：``t`1``',
      '- 检阅绑定版本：`asset:v1`',
      '- 许可证来源链接：https://l',
      '',
      '## 交接待办',
      '',
      '- [ ] Clip A：补充模型记录',
      '',
      '## 制作边界',
      '',
      '- 本交接包提供通用媒体、顺序、版本、来源、成本与检阅记录。',
      '- 字幕烧录、精剪、复杂混音和最终调色由下游制作软件完成。',
    ]);
  });

  it('says so when there is nothing to deliver or to do', () => {
    const text = buildHandoffMarkdown('Film', 'D', revision([]), [], { ready: true, issues: [], blockingCount: 0, todoCount: 0 });
    expect(text).toContain('| — | — | 暂无可交付媒体 | — | — | — | — | — | — |\n\n## 素材追溯信息\n\n暂无可追溯媒体。');
    expect(text).toContain('- [x] 当前没有未完成的交接待办');
    expect(text).toContain('确认时间：未记录');
  });
});

describe('hand-off export flow', () => {
  const base = input([], []);
  const choose = async () => ({ status: 'selected' as const, directory: '/out' });
  it.each<[string, Record<string, unknown> | (() => never), Record<string, unknown>]>([
    ['a good answer', { directory: '/out/Film-handoff/', copiedAssetCount: 2, missingAssetCount: 0 }, { status: 'succeeded', writtenDirectory: '/out/Film-handoff/' }],
    ['a fractional count', { directory: '/out/x', copiedAssetCount: 2.5, missingAssetCount: 0 }, { status: 'failed', issue: 'handoff-export-readback-invalid' }],
    ['a negative count', { directory: '/out/x', copiedAssetCount: 1, missingAssetCount: -1 }, { status: 'failed', issue: 'handoff-export-readback-invalid' }],
    ['a blank folder', { directory: ' ', copiedAssetCount: 1, missingAssetCount: 0 }, { status: 'failed', issue: 'handoff-export-readback-invalid' }],
    ['a host error text', () => { throw 'Failed to write handoff manifest: disk full'; }, { status: 'failed', issue: 'handoff-export-write-failed' }],
  ])('reads back %s', async (_name, answer, expected) => {
    const exportPackage = async () => (typeof answer === 'function' ? answer() : answer) as never;
    const outcome = await runHandoffExport(base, {}, { chooseDirectory: choose, exportPackage, now: () => 7 });
    expect(outcome).toMatchObject(expected);
    if (outcome.status === 'succeeded') {
      expect(outcome.receipt).toEqual({ schemaVersion: 1, packageName: 'Film-handoff', copiedAssetCount: 2, missingAssetCount: 0, exportedAt: 7 });
    }
  });

  it('ends quietly when the folder choice is cancelled and reports a blocked preflight', async () => {
    let called = false;
    const exportPackage = async () => ((called = true), { directory: '/x', copiedAssetCount: 0, missingAssetCount: 0 });
    expect(await runHandoffExport(base, {}, { chooseDirectory: async () => ({ status: 'cancelled' }), exportPackage })).toEqual({ status: 'cancelled' });
    expect(called).toBe(false);
    const blocked = await runHandoffExport(input([], [], { status: 'draft' }), {}, { chooseDirectory: choose });
    expect(blocked).toEqual({ status: 'failed', issue: 'handoff-preflight-blocked:revision-not-approved' });
  });
});
