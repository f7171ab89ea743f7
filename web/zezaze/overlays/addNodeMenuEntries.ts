// The add-node menu's entries: the allowed types (or the menu's own types),
// entries with one label merged, and the layout as a flat list or as sections
// by category.
import { getDefinition, getMenuDefinitions, type NodeDefinition } from '../model/catalogue';

export const categoryOrder = ['upload', 'generate', 'tool'] as const;
/** A restricted menu with at most this many entries is a plain list. */
export const flatMenuLimit = 3;

export interface MenuSection {
  category?: string;
  entries: NodeDefinition[];
}

export type MenuLayout = { flat: true; entries: NodeDefinition[] } | { flat: false; sections: MenuSection[] };

/** Entries that share a label are one entry: the first, unless a later one is shown in the menu and the first is not. */
export function mergeByLabel(definitions: readonly NodeDefinition[]): NodeDefinition[] {
  const out: NodeDefinition[] = [];
  for (const d of definitions) {
    const at = out.findIndex((kept) => kept.menuLabelKey === d.menuLabelKey);
    if (at < 0) out.push(d);
    else if (d.visibleInMenu && !out[at]!.visibleInMenu) out[at] = d;
  }
  return out;
}

export function menuLayout(allowedTypes?: readonly string[]): MenuLayout {
  const definitions = allowedTypes
    ? allowedTypes.map((t) => getDefinition(t)).filter((d): d is NodeDefinition => !!d)
    : getMenuDefinitions();
  const entries = mergeByLabel(definitions);
  if (allowedTypes && entries.length <= flatMenuLimit) return { flat: true, entries };
  const sections: MenuSection[] = [];
  for (const category of categoryOrder) {
    const inCategory = entries.filter((d) => d.menuCategory === category);
    if (inCategory.length > 0) sections.push({ category, entries: inCategory });
  }
  const rest = entries.filter((d) => !d.menuCategory);
  if (rest.length > 0) sections.push({ entries: rest });
  return { flat: false, sections };
}
