// The string tables against the key list: both languages hold the same keys,
// nothing outside the list, and the groups a feature fills are complete.
import i18next from 'i18next';
import { describe, expect, it } from 'vitest';

import keyList from './shell/i18n/keyList.json';
import { initI18n } from './shell/i18n';
import { flattenKeys, mergeParts } from './shell/i18n/tables';
import { textParts } from './textParts';

const contract = keyList as Record<string, string[]>;
const allContractKeys = new Set(Object.values(contract).flat());
const { zh, en } = mergeParts(textParts);

const placeholders = (text: string) => [...text.matchAll(/\{\{(\w+)\}\}/g)].map((m) => m[1]).sort();

describe('string tables', () => {
  it('hold the same keys in both languages, all from the key list', () => {
    const zhKeys = flattenKeys(zh).sort();
    expect(flattenKeys(en).sort()).toEqual(zhKeys);
    expect(zhKeys.filter((k) => !allContractKeys.has(k))).toEqual([]);
  });

  it('complete every group a part declares complete', () => {
    const keys = new Set(flattenKeys(zh));
    for (const group of textParts.flatMap((p) => p.completeGroups)) {
      expect(contract[group], group).toBeDefined();
      expect(contract[group]!.filter((k) => !keys.has(k)), group).toEqual([]);
    }
  });

  it('use the same placeholders in both languages', () => {
    const enTexts = Object.fromEntries(flattenKeys(en).map((k) => [k, i18next.getFixedT('en')(k)]));
    for (const key of flattenKeys(zh)) {
      expect(placeholders(i18next.getFixedT('zh')(key)), key).toEqual(placeholders(enTexts[key] ?? ''));
    }
    expect(i18next.getFixedT('zh')('titleBar.close')).toBe('关闭');
  });

  // The usage chips read "1 days" and "1 months": a count of one takes the singular where the language has one.
  it.each([
    ['consumption.daysUnit', { days: 1, count: 1 }, '1 day', '1天'],
    ['consumption.daysUnit', { days: 7, count: 7 }, '7 days', '7天'],
    ['consumption.monthsUnit', { months: 1, count: 1 }, '1 month', '1个月'],
    ['consumption.monthsUnit', { months: 3, count: 3 }, '3 months', '3个月'],
    ['project.trash.daysAgo', { count: 1 }, '1 day ago', '1 天前'],
    ['project.trash.daysAgo', { count: 2 }, '2 days ago', '2 天前'],
    ['zezazeAgent.v2.timeline.vnextPanel.focusSelection.selectedCount', { count: 1 }, '1 node selected', '已选择 1 个节点'],
    ['zezazeAgent.v2.timeline.vnextPanel.focusSelection.selectedCount', { count: 4 }, '4 nodes selected', '已选择 4 个节点'],
  ])('count the plural of %s with %o', (key, values, english, chinese) => {
    expect(i18next.getFixedT('en')(key, values)).toBe(english);
    expect(i18next.getFixedT('zh')(key, values)).toBe(chinese);
  });

  it('look up texts, placeholders and fallbacks', async () => {
    const instance = i18next.createInstance();
    localStorage.setItem('i18nextLng', 'en');
    await initI18n(
      [
        ...textParts,
        {
          zh: { node: { menu: { uploadImage: '上传图片', 'uploadImage.desc': '从本地上传' } }, onlyZh: { text: '仅中文' } },
          en: { node: { menu: { uploadImage: 'Upload image', 'uploadImage.desc': 'From disk' } } },
          completeGroups: [],
        },
      ],
      instance,
    );
    const t = instance.t.bind(instance);
    expect(t('titleBar.close')).toBe('Close');
    expect(t('update.versionLine', { currentVersion: '1.0.0', latestVersion: '1.1.0' })).toBe(
      'Current: 1.0.0, Latest: 1.1.0',
    );
    expect(t('node.menu.uploadImage.desc')).toBe('From disk');
    expect(t('node.menu.uploadImage')).toBe('Upload image');
    expect(t('onlyZh.text')).toBe('仅中文');
    expect(t('nowhere.at.all')).toBe('nowhere.at.all');
    // Values are inserted unescaped; React escapes them when rendering.
    expect(t('update.updateFailed', { error: '<b>x</b>' })).toBe('Update failed: <b>x</b>');
  });
});
