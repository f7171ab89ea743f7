import { beforeEach, describe, expect, it } from 'vitest';

import { assemblePrompt, type CatalogueCategory } from './assembly';
import { maxCustomPresets, presetsStorageKey, useCustomPresetsStore } from './presetsStore';
import { usePromptBuilderStore } from './promptBuilderStore';
import { categoryTags, tagCatalogue } from './tagCatalogue';

const categories: CatalogueCategory[] = [
  { id: 'purpose', label: '用途品类', labelEn: 'Purpose', subcategories: [{ id: 'marketing', tags: [{ id: 'poster', label: '海报', en: 'poster' }] }] },
  { id: 'composition', label: '构图', labelEn: 'Composition', needsPrefix: false, subcategories: [{ id: 'classic', tags: [{ id: 'rule-of-thirds', label: '三分法构图', en: 'rule of thirds' }] }] },
  { id: 'visualStyle', label: '视觉风格', labelEn: 'Visual Style', subcategories: [{ id: 'texture', tags: [{ id: 'isometric', label: '等距', en: 'isometric' }] }] },
  { id: 'lightPerspective', label: '光影透视', labelEn: 'Light & Perspective', subcategories: [{ id: 'lens', tags: [{ id: 'isometric', label: '等距', en: 'isometric' }] }] },
];

describe('prompt assembly', () => {
  beforeEach(() => usePromptBuilderStore.getState().restorePersistState(null));

  it('names prefixed categories and lists the others plainly, in both languages', () => {
    const s = usePromptBuilderStore.getState();
    s.toggleTag('purpose', 'marketing', 'poster');
    s.toggleTag('composition', 'classic', 'rule-of-thirds');
    const selections = usePromptBuilderStore.getState().selections.image;
    expect(assemblePrompt(categories, selections, 'zh')).toBe('用途品类：海报, 三分法构图');
    expect(assemblePrompt(categories, selections, 'en')).toBe('Purpose：poster, rule of thirds');
  });

  it('moves a selected tag to the negative line on a right click and ignores an unselected one', () => {
    const s = usePromptBuilderStore.getState();
    s.toggleTag('purpose', 'marketing', 'poster');
    s.toggleNegative('composition', 'classic', 'rule-of-thirds');
    s.toggleNegative('purpose', 'marketing', 'poster');
    expect(assemblePrompt(categories, usePromptBuilderStore.getState().selections.image, 'en')).toBe('\nNegative：Purpose：poster');
    expect(usePromptBuilderStore.getState().selections.image).toHaveLength(1);
  });

  it('lists a tag id found in two categories under both', () => {
    usePromptBuilderStore.getState().toggleTag('visualStyle', 'texture', 'isometric');
    expect(assemblePrompt(categories, usePromptBuilderStore.getState().selections.image, 'zh')).toBe('视觉风格：等距, 光影透视：等距');
  });

  it('keeps ten distinct history entries, the latest first', () => {
    const s = usePromptBuilderStore.getState();
    for (let i = 1; i <= 11; i += 1) s.pushHistory(`p${i}`);
    s.pushHistory('p5');
    s.pushHistory('  ');
    expect(usePromptBuilderStore.getState().history).toEqual(['p5', 'p11', 'p10', 'p9', 'p8', 'p7', 'p6', 'p4', 'p3', 'p2']);
  });

  it('restores a project designer state without touching the custom presets', () => {
    useCustomPresetsStore.getState().addCustomPreset('video', { title: 'mine', content: 'text', color: '#06b6d4' });
    usePromptBuilderStore.getState().restorePersistState({ activeDomain: 'video', outputLang: 'en', customPresets: { video: [] } });
    expect(usePromptBuilderStore.getState()).toMatchObject({ activeDomain: 'video', outputLang: 'en', selections: { image: [], video: [], audio: [] } });
    expect(useCustomPresetsStore.getState().customPresets.video.map((p) => p.title)).toContain('mine');
  });
});

describe('custom presets', () => {
  beforeEach(() => useCustomPresetsStore.setState({ customPresets: { image: [], video: [], audio: [] } }));

  it('cuts titles and texts by code points, refuses a 51st and persists under its key', () => {
    const store = useCustomPresetsStore.getState();
    expect(store.addCustomPreset('image', { title: '一二三四五六七八九十😀😀', content: 'x'.repeat(2100), color: 'pink' })).toBe(true);
    const [made] = useCustomPresetsStore.getState().customPresets.image;
    expect(made).toMatchObject({ title: '一二三四五六七八九十', color: '#8b5cf6', isSystem: false });
    expect(made!.content).toHaveLength(2000);
    expect(made!.id).toMatch(/^custom-preset-\d+-[0-9a-z]{5}$/);
    for (let i = 1; i < maxCustomPresets; i += 1) store.addCustomPreset('image', { title: `t${i}`, content: 'c', color: '#06b6d4' });
    expect(useCustomPresetsStore.getState().addCustomPreset('image', { title: 'over', content: 'c', color: '#06b6d4' })).toBe(false);
    expect(useCustomPresetsStore.getState().getPresetsForDomain('image')).toHaveLength(maxCustomPresets + 1);
    expect(localStorage.getItem(presetsStorageKey)).toContain('"customPresets"');
  });
});

describe('tag catalogue', () => {
  const all = Object.values(tagCatalogue).flat();
  const idsOf = (domain: keyof typeof tagCatalogue) => tagCatalogue[domain].flatMap((c) => categoryTags(c).map((t) => t.tag.id));

  it('holds the fixed structure: 15 categories, 73 subcategories, 653 tags with every text filled', () => {
    expect(all).toHaveLength(15);
    expect(all.reduce((n, c) => n + (c.subcategories?.length ?? 0), 0)).toBe(73);
    expect([idsOf('image').length, idsOf('video').length, idsOf('audio').length]).toEqual([290, 186, 177]);
    expect(new Set(idsOf('image')).size).toBe(289);
    expect(idsOf('image').filter((id, i, list) => list.indexOf(id) !== i)).toEqual(['isometric']);
    expect([...new Set(idsOf('image'))].filter((id) => idsOf('video').includes(id)).sort()).toEqual(
      ['eye-level', 'fisheye', 'isometric', 'one-point', 'three-point', 'two-point', 'wide-angle-distort', 'worms-eye'],
    );
    for (const { tag } of all.flatMap(categoryTags)) expect(tag.id && tag.label && tag.en, tag.id).toBeTruthy();
    expect(tagCatalogue.audio.map((c) => c.id)).toEqual(['audio-genre', 'audio-instrument', 'audio-vocalRole', 'audio-structure', 'audio-production']);
  });

  it.each([
    ['infographic', '信息图', 'infographic'],
    ['rule-of-thirds', '三分法构图', 'rule of thirds'],
    ['v-vs-filmGrain', '胶片颗粒', 'film grain'],
    ['a-gr-lofi', '低保真', 'lo-fi'],
    ['a-pr-dry', '干声（无混响）', 'dry, no reverb'],
  ])('%s reads %s / %s', (id, label, en) => {
    expect(all.flatMap(categoryTags).find((t) => t.tag.id === id)?.tag).toEqual({ id, label, en });
  });
});
