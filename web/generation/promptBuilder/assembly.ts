// Assembling the builder's prompt from the chosen tags of a domain's
// categories, in catalogue order, in Chinese or English.
import type { TagSelection } from './promptBuilderStore';

export interface CatalogueTag {
  id: string;
  label: string;
  en: string;
}

export interface CatalogueCategory {
  id: string;
  /** The category's name in the interface's language. */
  label: string;
  labelEn: string;
  needsPrefix?: boolean;
  subcategories?: { id: string; tags: CatalogueTag[] }[];
  tags?: CatalogueTag[];
}

/** The negative line's label: "Negative" in English prompts, "负面" in Chinese ones. */
export const negativeLabels = { zh: '负面', en: 'Negative' } as const;

const tagsOf = (c: CatalogueCategory) => [...(c.tags ?? []), ...(c.subcategories ?? []).flatMap((s) => s.tags)];

export function assemblePrompt(categories: readonly CatalogueCategory[], selections: readonly TagSelection[], lang: 'zh' | 'en'): string {
  const positive: string[] = [];
  const negative: string[] = [];
  const selectedIds = new Set(selections.map((s) => s.tagId));
  for (const category of categories) {
    const texts = { positive: [] as string[], negative: [] as string[] };
    const seen = new Set<string>();
    for (const tag of tagsOf(category)) {
      if (!selectedIds.has(tag.id) || seen.has(tag.id)) continue;
      seen.add(tag.id);
      const selection = selections.find((s) => s.tagId === tag.id)!;
      (selection.negative ? texts.negative : texts.positive).push(lang === 'en' ? tag.en : tag.label);
    }
    const name = lang === 'en' ? category.labelEn : category.label;
    for (const [list, into] of [[texts.positive, positive], [texts.negative, negative]] as const) {
      if (list.length === 0) continue;
      if (category.needsPrefix !== false) into.push(`${name}：${list.join(', ')}`);
      else into.push(...list);
    }
  }
  const prompt = positive.join(', ');
  return negative.length ? `${prompt}\n${negativeLabels[lang]}：${negative.join(', ')}` : prompt;
}
