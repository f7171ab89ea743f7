// Every text key the canvas and the project dialogs look up exists in both
// languages: the keys written out in their sources, and the keys they build
// from roles, menu entries, categories and shortcut names.
import i18next from 'i18next';
import { describe, expect, it } from 'vitest';

import { catalogue } from '../model/catalogue';
import { relationshipRoles, roleLabelKey } from '../model/relationships';
import { categoryOrder } from '../overlays/addNodeMenuEntries';
import { shortcutSections } from '../view/shortcuts';

const sources = {
  ...import.meta.glob(['../{view,overlays,edges,media,projects}/**/*.{ts,tsx}', '../ZezazeArea.tsx', '!../**/*.test.{ts,tsx}'], {
    query: '?raw',
    import: 'default',
    eager: true,
  }),
} as Record<string, string>;

const groups = ['zezaze', 'node', 'nodeToolbar', 'viewer', 'paneGroupMenu', 'project', 'tool', 'common'];
const keyPattern = new RegExp(`['"\`]((?:${groups.join('|')})\\.[A-Za-z][\\w.-]*[A-Za-z])['"\`]`, 'g');
/** Keys the canvas looks up that the key list does not hold; they show their default text or their name. */
const outsideKeyList = new Set(['node.passport.warning.projectMemoryChanged', 'node.passport.markMemoryReviewed']);

function writtenKeys(): Set<string> {
  const keys = new Set<string>();
  for (const text of Object.values(sources)) for (const m of text.matchAll(keyPattern)) keys.add(m[1]!);
  return keys;
}

function builtKeys(): string[] {
  const keys: string[] = [];
  for (const d of catalogue) keys.push(d.menuLabelKey);
  for (const d of catalogue.filter((x) => x.visibleInMenu)) keys.push(`${d.menuLabelKey}.desc`);
  for (const c of categoryOrder) keys.push(`node.menu.category.${c}`);
  for (const r of relationshipRoles) keys.push(roleLabelKey(r.role));
  for (const a of ['reference', 'transform', 'update-proposal', 'result-writeback']) keys.push(`zezaze.relationship.actions.${a}`);
  for (const s of ['whole-node', 'section', 'shot', 'frame', 'media']) keys.push(`zezaze.relationship.contentScopes.${s}`);
  for (const u of ['fixed', 'review-on-change', 'per-shot-review']) keys.push(`zezaze.relationship.updateStrategies.${u}`);
  for (const h of ['healthy', 'needs-review', 'stale', 'broken']) keys.push(`zezaze.relationship.health.${h}`);
  for (const section of shortcutSections) {
    keys.push(`zezaze.shortcuts.category.${section.category}`);
    for (const [, name] of section.rows) keys.push(`zezaze.shortcuts.${name}`);
  }
  for (const c of ['text', 'formalContent', 'workbench', 'generationTask', 'mediaAsset', 'assetCollection', 'spatialTool', 'organization']) {
    keys.push(`node.passport.category.${c}`);
  }
  for (const s of ['working', 'sealed', 'approved', 'draft', 'superseded', 'running', 'failed', 'available', 'ready', 'empty']) keys.push(`node.passport.status.${s}`);
  for (const c of ['red', 'blue', 'green', 'yellow', 'purple', 'orange', 'clear']) keys.push(`node.contextMenu.colorLabel_${c}`);
  return keys;
}

describe('canvas texts', () => {
  it('exist in Chinese and English for every key the canvas uses', () => {
    const keys = [...new Set([...writtenKeys(), ...builtKeys()])].filter((k) => !outsideKeyList.has(k));
    expect(keys.length).toBeGreaterThan(150);
    const missing = (lng: string) => keys.filter((k) => !i18next.exists(k, { lng, fallbackLng: false }));
    expect(missing('zh')).toEqual([]);
    expect(missing('en')).toEqual([]);
  });

  it('put the values passed with a lookup in place of their placeholders', () => {
    const en = i18next.getFixedT('en');
    const zh = i18next.getFixedT('zh');
    expect(en('zezaze.relationship.multiplePurposes', { count: 3 })).toBe('3 purposes');
    expect(zh('zezaze.relationship.draftScript.description', { title: '<b>片名</b>' })).toBe(
      '《<b>片名</b>》还没有正式确认。可以先用当前内容建立可编辑的分镜工作台草稿。',
    );
    expect(en('zezaze.assetRecovery.scanSummary', { total: 12 })).toBe('12 assets total');
    expect(en('project.trash.deletedAgo', { time: en('project.trash.minutesAgo', { count: 5 }) })).toBe('Deleted 5 min ago');
    expect(zh('node.contextMenu.batchColorLabel', { count: 2 })).toBe('批量设置颜色标签 (2个节点)');
  });

  it('keep the English subtitle of the empty canvas in both languages and translate its title', () => {
    expect(i18next.getFixedT('zh')('zezaze.emptyHintSubtitle')).toBe('Double-click to add a node');
    expect(i18next.getFixedT('zh')('zezaze.emptyHintTitle')).toBe('双击鼠标添加节点');
  });
});
