// The image node's parameters: which size, ratio and count a stored node
// stands for under its model, the tiers and ratios the tier-ratio picker
// offers, and what a tier or ratio choice selects.
import { getImageModel, resolveResolutionOption } from '../../catalogue';
import type { ImageModelDefinition, Option } from '../../catalogue';
import { parseAspectRatio, reduceAspectRatio } from '../../media';
import { extraParamsOf } from '../submission/flow';

export type Tier = 'auto' | '1K' | '2K' | '4K';
export const tiers: readonly Tier[] = ['auto', '1K', '2K', '4K'];

const pixelSize = (size: string) => {
  const m = /^(\d+)x(\d+)$/.exec(size);
  return m ? { width: Number(m[1]), height: Number(m[2]) } : undefined;
};

/** By the shorter side of a "WxH" size; any other text than "auto" counts as 1K. */
export function sizeTier(size: string): Tier {
  if (size === 'auto') return 'auto';
  const px = pixelSize(size);
  if (!px) return '1K';
  const short = Math.min(px.width, px.height);
  return short > 2048 ? '4K' : short > 1080 ? '2K' : '1K';
}

export function sizeRatio(size: string): string | undefined {
  const px = pixelSize(size);
  return px ? reduceAspectRatio(px.width, px.height) : undefined;
}

/** Landscape and square before portrait, then by increasing width/height. */
const byShape = (a: string, b: string) => {
  const ra = parseAspectRatio(a);
  const rb = parseAspectRatio(b);
  const pa = ra < 1 ? 1 : 0;
  const pb = rb < 1 ? 1 : 0;
  return pa !== pb ? pa - pb : ra - rb;
};

export function tierRatios(model: ImageModelDefinition, tier: Tier): string[] {
  if (tier === 'auto') return [];
  const ratios = model.resolutions.filter((o) => sizeTier(o.value) === tier).map((o) => sizeRatio(o.value)).filter((r): r is string => !!r);
  return [...new Set(ratios)].sort(byShape);
}

const sizeFor = (model: ImageModelDefinition, tier: Tier, ratio: string) =>
  model.resolutions.find((o) => sizeTier(o.value) === tier && sizeRatio(o.value) === ratio)?.value;

/** A tier keeps the current ratio (else 1:1); "auto" when that tier has no size of it. */
export function chooseTier(model: ImageModelDefinition, currentSize: string, tier: Tier): string {
  if (tier === 'auto') return 'auto';
  return sizeFor(model, tier, sizeRatio(currentSize) ?? '1:1') ?? 'auto';
}

export function chooseRatio(model: ImageModelDefinition, currentSize: string, ratio: string): string {
  return sizeFor(model, sizeTier(currentSize), ratio) ?? currentSize;
}

/** The resolution list of the plain picker: "auto" first, then 1K, 2K, 4K, landscape before portrait in each. */
export function groupedResolutions(model: ImageModelDefinition): (Option & { group: Tier })[] {
  const rank = (o: Option) => tiers.indexOf(sizeTier(o.value));
  const portrait = (o: Option) => (sizeRatio(o.value) && parseAspectRatio(sizeRatio(o.value)!) < 1 ? 1 : 0);
  return [...model.resolutions].map((o, i) => ({ o, i })).sort((a, b) => rank(a.o) - rank(b.o) || portrait(a.o) - portrait(b.o) || a.i - b.i).map(({ o }) => ({ ...o, group: sizeTier(o.value) }));
}

export const ratioChoices = (model: ImageModelDefinition): Option[] => [...model.aspectRatios.filter((o) => o.value !== 'auto'), { value: 'auto', label: 'auto' }];

export interface ImageSelection {
  model: ImageModelDefinition;
  size: Option;
  aspectRatio: string;
  quality: string | undefined;
  count: number;
  /** The node's extra parameters as stored. */
  extraParams: Record<string, unknown>;
}

const clampCount = (value: unknown, max: number) => (typeof value === 'number' && Number.isFinite(value) ? Math.min(Math.max(Math.round(value), 1), max) : 1);

/** What a stored node stands for: legacy ids and sizes mapped, unknown values replaced by the model's. */
export function resolveImageSelection(data: Record<string, unknown>): ImageSelection {
  const model = getImageModel(typeof data.model === 'string' ? data.model : '');
  const size = resolveResolutionOption(model, typeof data.size === 'string' ? data.size : '') ?? { value: 'auto', label: 'auto' };
  const choices = ratioChoices(model);
  const stored = typeof data.requestAspectRatio === 'string' ? data.requestAspectRatio : '';
  const aspectRatio = choices.find((o) => o.value === stored)?.value ?? choices[0]!.value;
  const extra = extraParamsOf(data);
  const qualityEntry = model.extraParamsSchema?.find((e) => e.key === 'quality' && e.options.length > 0);
  const quality = qualityEntry ? (typeof extra.quality === 'string' ? extra.quality : (qualityEntry.options[0]?.value ?? 'auto')) : undefined;
  return { model, size, aspectRatio, quality, count: clampCount(extra.count, Math.max(1, model.maxGenerationCount || 1)), extraParams: extra };
}

/** The values to write back when the stored node differs from what it stands for. */
export function selectionWriteBack(data: Record<string, unknown>, selection: ImageSelection): Record<string, unknown> | undefined {
  const patch: Record<string, unknown> = {};
  if (data.model !== selection.model.id) patch.model = selection.model.id;
  if (data.size !== selection.size.value) patch.size = selection.size.value;
  if (data.requestAspectRatio !== selection.aspectRatio) patch.requestAspectRatio = selection.aspectRatio;
  return Object.keys(patch).length ? patch : undefined;
}
