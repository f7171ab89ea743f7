// The production road on the served page, in both languages and themes: a
// three-shot script approved (decision in the saved project), a workbench made
// from its shot plan, edited, reordered, trimmed and approved, a grid of two
// shots, a still draft with its prompt note, results written back as the
// poller writes them and accepted, a video draft starting from the still, a
// newer script applied with its shot-list changes, and an approved hand-off
// exported into a scripted folder with media identical to the registered files.
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { freshStart, ipc } from './support/app';
import { openApp, openBrowser, screenshot } from './support/browser';
import { canvasNodes, canvasReady, inPage, nodeElement, savedAsShown, storedRecord, pngBytes, type NodeView } from './support/canvas';
import { startHost, waitFor, type HostRun } from './support/host';
import { seedPageItems, storeRecord } from './support/pageStorage';

type Look = { tag: string; languages: string; theme: 'light' | 'dark'; approved: string; formalPlan: string };
const looks: Look[] = [
  { tag: 'zh', languages: 'zh-CN', theme: 'dark', approved: '已确认', formalPlan: '正式方案' },
  { tag: 'en', languages: 'en-US', theme: 'light', approved: 'Approved', formalPlan: 'Formal plan' },
];

let host: HostRun;
let scratch: string;
const outputFor = (tag: string) => join(scratch, `out-${tag}`);

beforeAll(async () => {
  scratch = mkdtempSync(join(tmpdir(), 'vz-production-'));
  for (const look of looks) mkdirSync(outputFor(look.tag));
  const answers = join(scratch, 'answers.json');
  writeFileSync(answers, JSON.stringify(looks.map((l) => outputFor(l.tag))));
  host = await startHost({ env: { VZ_SERVE_DIALOG_ANSWERS: answers } });
});
afterAll(async () => {
  await host?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

const shot = (n: number, scene: string, visual: string) => ({ shotId: `s${n}`, displayNumber: String(n), scene, narrativeSource: '', action: `action ${n}`, dialogue: '', emotion: '', visualIntent: visual });
const script = {
  schemaVersion: 2,
  documentKind: 'shot-script',
  activeRevisionId: 'script-1',
  approvedRevisionId: null,
  revisions: [
    {
      id: 'script-1',
      title: 'Harbour night',
      status: 'draft',
      sections: [],
      shots: [shot(1, 'Pier', 'Fog over the pier'), shot(2, 'Deck', 'A lantern swings'), shot(3, 'Hall', 'The door opens')],
      references: [],
      sourceBindings: [],
      createdAt: 1,
      updatedAt: 1,
    },
  ],
};

const nodesOf = async (page: Page, type: string) => (await canvasNodes(page)).filter((n) => n.type === type);
const nodeById = async (page: Page, id: string) => (await canvasNodes(page)).find((n) => n.id === id);
type Row = { id: string; shotNumber: string; sourceShotId?: string; visualDescription: string };
type Table = { activeRevisionId: string; approvedRevisionId: string | null; revisions: { id: string; status: string; rows: Row[] }[]; productionByRowId: Record<string, { stages?: Record<string, { status: string }> }> };
const tableOf = (node: NodeView | undefined) => node!.data as unknown as Table;
const activeRows = (node: NodeView | undefined) => {
  const t = tableOf(node);
  return t.revisions.find((r) => r.id === t.activeRevisionId)!.rows;
};

async function fitAll(page: Page) {
  await page.locator('[data-testid="zezaze-canvas"]').click({ position: { x: 8, y: 200 } });
  await page.keyboard.press('x');
  // The fit moves the view for a moment, and the cards may change form on the way.
  const zoom = () => inPage<number>(page, `return (await import('/assets/automation.js')).mountedFlow().getZoom();`);
  let last = NaN;
  await waitFor('the fit to end', async () => {
    const [was, now] = [last, await zoom()];
    last = now;
    return was === now;
  });
}
async function openCard(page: Page, id: string, dialog: string) {
  await fitAll(page);
  // Fitted far out the card is drawn light, and a double click anywhere on it opens it.
  const hint = nodeElement(page, id).locator('.production-card__hint');
  await ((await hint.count()) > 0 ? hint : nodeElement(page, id).locator('[data-card-form="cheap"]')).dblclick();
  await page.waitForSelector(`[data-testid="${dialog}"]`);
}
const closeDialog = (page: Page) => page.mouse.click(4, 790);

/** A registered image, as the generation side stores results. */
async function registeredImage(page: Page, color: string): Promise<string> {
  const bytes = await pngBytes(page, color);
  return ipc<string>(page, 'persist_image_source', { source: `data:image/png;base64,${Buffer.from(bytes).toString('base64')}` });
}

/** A result node that the poller has filled, written back into the workbench the way the poller writes it. */
async function writeBackResult(page: Page, kind: 'storyboard' | 'keyframe', workbenchId: string, rowId: string, imageUrl: string): Promise<string> {
  return inPage<string>(
    page,
    `const lib = await import('/assets/libraryAutomation.js');
     const store = useZezazeStore.getState();
     const wb = store.nodes.find((n) => n.id === ${JSON.stringify(workbenchId)});
     const revisionId = wb.data.activeRevisionId;
     const kind = ${JSON.stringify(kind)};
     const refs = [{ nodeId: wb.id, revisionId, rowId: ${JSON.stringify(rowId)}, roles: [kind] }];
     const id = store.addNode('exportImageNode', { x: wb.position.x + 900, y: wb.position.y + (kind === 'storyboard' ? 0 : 400) }, {
       imageUrl: ${JSON.stringify(imageUrl)},
       resultKind: kind === 'storyboard' ? 'storyboardSplitExport' : 'generic',
       generationModelId: 'quorin/e2e-image',
       generationActualCost: 0.4,
       generationCostStatus: 'actual',
       assetProvenance: { origin: 'ai-generated', license: { status: 'provider-terms' } },
       agentProductionReferences: refs,
       ...(kind === 'storyboard' ? { storyboardWorkbenchSourceBinding: { sourceNodeId: wb.id, sourceRevisionId: revisionId, rowIds: [${JSON.stringify(rowId)}], createdAt: Date.now() } } : {}),
     });
     const nodes = useZezazeStore.getState().nodes;
     const updates = kind === 'storyboard'
       ? lib.recordStoryboardCandidates(nodes, id, { sourceNodeId: wb.id, rowIds: [${JSON.stringify(rowId)}] })
       : lib.recordKeyframeCandidates(nodes, id, refs, { taskId: 'task-e2e', actualCost: 0.4 });
     for (const u of updates) useZezazeStore.getState().updateNodeData(u.nodeId, u.data, { history: 'skip' });
     return id;`,
  );
}

/** Decisions saved with the project, each with its receipt. */
const decisionCount = async (page: Page, projectId: string) => {
  const record = (await storedRecord(page, projectId)) as unknown as { decisionRecordsJson?: string; operationReceiptsJson?: string } | null;
  const decisions = JSON.parse(record?.decisionRecordsJson ?? '[]') as { id: string }[];
  const receipts = JSON.parse(record?.operationReceiptsJson ?? '[]') as { decisionId?: string }[];
  return decisions.filter((d) => receipts.some((r) => r.decisionId === d.id)).length;
};

describe('production road', () => {
  it.each(looks)('goes from a script to an exported hand-off ($tag)', async (look) => {
    await freshStart(host);
    await seedPageItems(host, { 'theme-storage': storeRecord({ theme: look.theme }) });
    const browser = await openBrowser({ languages: look.languages });
    const { page } = browser;
    try {
      await openApp(page, host);
      await page.click('[data-testid="home-new-project"]');
      await page.fill('[data-testid="project-name-input"]', `Harbour ${look.tag}`);
      await page.keyboard.press('Enter');
      const projectId = await canvasReady(page);

      // The script, approved with a decision saved in the project.
      const docId = await inPage<string>(page, `return useZezazeStore.getState().addNode('creativeScriptNode', { x: 0, y: 0 }, ${JSON.stringify(script)});`);
      await openCard(page, docId, 'document-dialog');
      await page.click('[data-testid="approve-document"]');
      await nodeElement(page, docId).locator('[data-testid="document-status"]', { hasText: look.approved }).waitFor();
      await waitFor('the approval decision to be saved', async () => (await decisionCount(page, projectId)) === 1);

      // The shot plan preview makes the workbench.
      await page.click('[data-testid="preview-shot-plan"]');
      expect(await page.locator('[data-testid="preview-row"]').count()).toBe(3);
      await screenshot(page, `production-preview-${look.tag}-${look.theme}`);
      await page.click('[data-testid="create-workbench"]');
      const wbId = await waitFor('the workbench', async () => (await nodesOf(page, 'storyboardWorkbenchNode'))[0]?.id);
      expect(activeRows(await nodeById(page, wbId)).map((r) => r.sourceShotId)).toEqual(['s1', 's2', 's3']);

      // Edit (lock shown), move shot 1 down, delete the last shot, approve, edit again (a new draft).
      await openCard(page, wbId, 'workbench-dialog');
      const visual = page.locator('[data-testid="field-visualDescription"]');
      await visual.fill('Lanterns on black water');
      await visual.blur();
      await page.locator('[data-testid="shot-lock"]').waitFor();
      await page.locator('[data-testid="shot-row"]').first().locator('[data-testid="move-down"]').click();
      await waitFor('the move', async () => activeRows(await nodeById(page, wbId)).map((r) => r.sourceShotId).join() === 's2,s1,s3');
      expect(activeRows(await nodeById(page, wbId)).map((r) => r.shotNumber)).toEqual(['1', '2', '3']);
      await page.locator('[data-testid="shot-row"]').last().locator('[data-testid="delete-shot"]').click();
      await page.click('[data-testid="confirm-dialog-confirm"]');
      await waitFor('the delete', async () => activeRows(await nodeById(page, wbId)).length === 2);
      await page.click('[data-testid="approve-workbench"]');
      await nodeElement(page, wbId).locator('[data-testid="workbench-version"]', { hasText: look.formalPlan }).waitFor();
      await screenshot(page, `production-workbench-${look.tag}-${look.theme}`);
      await page.locator('[data-testid="shot-row"]').first().click({ position: { x: 6, y: 6 } });
      await page.locator('[data-testid="field-imagePrompt"]').fill('Lantern close-up, rain');
      await page.locator('[data-testid="field-imagePrompt"]').blur();
      await waitFor('a new plan draft', async () => tableOf(await nodeById(page, wbId)).revisions.map((r) => r.status).join() === 'approved,draft');
      const [first, second] = activeRows(await nodeById(page, wbId));

      // A grid of two shots behind a grid bridge.
      await page.click('[data-testid="open-grid-picker"]');
      await page.locator('[data-testid="grid-pick"]').nth(1).check();
      await page.click('[data-testid="make-grid"]');
      const grid = await waitFor('the grid draft', async () => (await nodesOf(page, 'storyboardGenNode'))[0]);
      expect(grid.data).toMatchObject({ gridRows: 1, gridCols: 2 });
      expect((grid.data.frames as unknown[]).length).toBe(2);
      expect((await nodesOf(page, 'shotBridgeNode')).find((b) => b.data.isStoryboardBridge === true)?.data.shotRowIds).toEqual([first!.id, second!.id]);

      // A split frame comes back for shot 1 and is accepted; the still draft carries its prompt note.
      const image = await registeredImage(page, look.tag === 'zh' ? '#c0392b' : '#2980b9');
      await writeBackResult(page, 'storyboard', wbId, first!.id, image);
      await page.click('[data-testid="production-tab"]');
      await page.locator('[data-testid="shot-row"]').first().click({ position: { x: 6, y: 6 } });
      await page.click('[data-testid="accept-storyboard"]');
      await page.locator('[data-testid="next-keyframe"]').waitFor();
      await page.click('[data-testid="make-keyframe"]');
      await page.locator('[data-testid="draft-notice"]').waitFor();
      await page.click('[data-testid="stay-in-workbench"]');
      const stillDraft = await waitFor('the still draft', async () => (await nodesOf(page, 'imageNode'))[0]);
      expect(stillDraft.data.prompt).toBe('Lantern close-up, rain');
      const note = (await nodesOf(page, 'textNode'))[0];
      expect(JSON.stringify(note?.data)).toContain('Lantern close-up, rain');

      // The still result is written back, accepted with a decision, and the video draft starts from it.
      const still = await writeBackResult(page, 'keyframe', wbId, first!.id, image);
      await page.locator('[data-testid="accept-keyframe"]').click();
      await page.locator('[data-testid="next-video"]').waitFor();
      await page.click('[data-testid="make-video"]');
      const video = await waitFor('the video draft', async () => (await nodesOf(page, 'videoGenNode'))[0]);
      expect(video.data).toMatchObject({ imageMode: 'first_frame', firstFrameImageUrl: image });
      await screenshot(page, `production-progress-${look.tag}-${look.theme}`);
      await closeDialog(page);
      await waitFor('four decisions', async () => (await decisionCount(page, projectId)) === 4);

      // A newer script: shot 2 removed, shot 4 added; applied with its structure.
      await openCard(page, docId, 'document-dialog');
      await page.locator('[data-testid="shot-editor"]').nth(1).locator('[data-testid="remove-shot"]').click();
      await page.click('[data-testid="add-shot"]');
      await page.locator('[data-testid="shot-visualIntent"]').last().fill('Dawn over the harbour');
      await page.click('[data-testid="approve-document"]');
      await nodeElement(page, docId).locator('[data-testid="document-status"]', { hasText: look.approved }).waitFor();
      await closeDialog(page);
      // Fitted far out the workbench is drawn light: Z brings the selected card close enough to read.
      await nodeElement(page, wbId).click({ position: { x: 6, y: 4 } });
      await page.keyboard.press('z');
      await nodeElement(page, wbId).locator('[data-testid="workbench-queue-source"]').click();
      await page.locator('[data-testid="script-update-structure"]').waitFor();
      await screenshot(page, `production-script-update-${look.tag}-${look.theme}`);
      await page.click('[data-testid="apply-script-structure"]');
      await page.locator('[data-testid="updated-draft-ready"]').waitFor();
      const rows = activeRows(await nodeById(page, wbId));
      expect(rows.map((r) => r.sourceShotId).slice(0, 2)).toEqual(['s1', 's3']);
      expect(rows).toHaveLength(3);
      const bridges = await nodesOf(page, 'shotBridgeNode');
      for (const added of rows.slice(1)) expect(bridges.some((b) => b.data.shotRowId === added.id)).toBe(true);
      expect(bridges.some((b) => b.data.isStoryboardBridge === true)).toBe(false);
      await closeDialog(page);

      // An approved hand-off of the accepted still, exported into the scripted folder.
      const handoff = {
        schemaVersion: 2,
        documentKind: 'handoff-package',
        activeRevisionId: 'h1',
        approvedRevisionId: null,
        revisions: [{ id: 'h1', title: 'Delivery', status: 'draft', sections: [], references: [{ nodeId: still, label: 'Still 1', roles: ['keyframe'] }], sourceBindings: [], createdAt: 1, updatedAt: 1 }],
      };
      const handoffId = await inPage<string>(page, `return useZezazeStore.getState().addNode('creativeScriptNode', { x: -600, y: 0 }, ${JSON.stringify(handoff)});`);
      await openCard(page, handoffId, 'document-dialog');
      await page.click('[data-testid="approve-document"]');
      await page.locator('[data-testid="export-handoff"]:not([disabled])').click();
      await page.locator('[data-testid="export-receipt"]').waitFor();
      await screenshot(page, `production-handoff-${look.tag}-${look.theme}`);
      const out = outputFor(look.tag);
      const [packageName] = readdirSync(out);
      expect(existsSync(join(out, packageName!, 'handoff-manifest.json'))).toBe(true);
      const media = readdirSync(join(out, packageName!, 'media'));
      expect(media).toHaveLength(1);
      const registered = await ipc<string>(page, 'resolve_asset_path', { assetId: image.slice('asset:'.length) });
      expect(readFileSync(join(out, packageName!, 'media', media[0]!)).equals(readFileSync(registered))).toBe(true);
      await closeDialog(page);

      // Reload and find it all, once the receipt is stored (a reload inside the save delay is another test's).
      await savedAsShown(page, projectId);
      await waitFor('the stored hand-off receipt', async () => {
        const record = await storedRecord(page, projectId);
        const nodes = record ? (JSON.parse(record.nodesJson) as { id: string; data?: { lastHandoffExport?: unknown } }[]) : [];
        return nodes.some((n) => n.id === handoffId && n.data?.lastHandoffExport !== undefined);
      });
      const before = (await canvasNodes(page)).map((n) => `${n.id}:${n.type}`).sort();
      await page.reload();
      await page.waitForSelector('[data-testid="home-screen"]');
      await page.click('[data-testid="home-my-projects"]');
      await page.click(`[data-testid="project-card"] >> text=Harbour ${look.tag}`);
      await canvasReady(page);
      expect((await canvasNodes(page)).map((n) => `${n.id}:${n.type}`).sort()).toEqual(before);
      expect(activeRows(await nodeById(page, wbId)).map((r) => r.id)).toEqual(rows.map((r) => r.id));
      expect((await nodeById(page, handoffId))?.data.lastHandoffExport).toMatchObject({ copiedAssetCount: 1, missingAssetCount: 0 });
      expect(await decisionCount(page, projectId)).toBe(6);
    } catch (error) {
      await screenshot(page, `production-failed-${look.tag}-${look.theme}`);
      throw error;
    } finally {
      await browser.close();
    }
  });
});
