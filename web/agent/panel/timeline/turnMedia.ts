// What a turn's media tasks and results show: the box heading with its counts
// and cost, each item's external impact, and which media of a node to play.
import { external_effect_impact, type ExternalEffectImpact, type TurnMediaTask, type TurnMediaTaskItem } from '../../runtime/thread/turnSummaries';

export type MediaTaskHeading =
  | { kind: 'generating'; completed: number; total: number }
  | { kind: 'failed' }
  | { kind: 'partial'; completed: number; total: number }
  | { kind: 'completed'; count: number };

export interface MediaTaskView {
  heading: MediaTaskHeading;
  /** Sum of the succeeded items' actual costs; undefined when none has one. */
  actualCost?: number;
  /** Share of the bar while generating (never under 8 %, so the bar stays visible). */
  progress?: number;
}

const kMinProgress = 0.08;

export function mediaTaskView(task: Pick<TurnMediaTask, 'items'>): MediaTaskView {
  const total = task.items.length;
  const succeeded = task.items.filter((item) => item.state === 'succeeded');
  const completed = succeeded.length;
  const troubled = task.items.some((item) => item.state === 'failed' || item.state === 'uncertain');
  const costs = succeeded.map((item) => item.actualCost).filter((cost): cost is number => typeof cost === 'number' && Number.isFinite(cost));
  const view: MediaTaskView = {
    heading: task.items.some((item) => item.state === 'generating')
      ? { kind: 'generating', completed, total }
      : troubled && completed === 0
        ? { kind: 'failed' }
        : troubled
          ? { kind: 'partial', completed, total }
          : { kind: 'completed', count: completed },
  };
  if (costs.length > 0) view.actualCost = costs.reduce((sum, cost) => sum + cost, 0);
  if (view.heading.kind === 'generating') view.progress = Math.max(kMinProgress, total > 0 ? completed / total : 0);
  return view;
}

/** An item's impact; an item that came without one gets it from its state (generating: submitted, not yet succeeded). */
export function impactOf(item: Pick<TurnMediaTaskItem, 'state' | 'impact' | 'actualCost'>): ExternalEffectImpact {
  if (item.impact) return item.impact;
  return external_effect_impact({
    status: item.state === 'generating' ? 'succeeded' : item.state,
    externalStatus: item.state === 'succeeded' ? 'succeeded' : undefined,
    actualCost: item.actualCost,
  });
}

/** Money as the timeline shows it: four decimals. */
export const formatCost = (amount: number) => amount.toFixed(4);

export interface NodeMedia {
  kind: 'video' | 'audio' | 'image';
  urls: string[];
}

const nonEmptyStrings = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string' && v.trim() !== '') : [];
const nonEmpty = (value: unknown): string | undefined => (typeof value === 'string' && value.trim() !== '' ? value : undefined);

/** A result node's media: its lists first, else its single video, audio, preview or image. */
export function nodeMediaOf(data: Record<string, unknown> | undefined): NodeMedia | undefined {
  if (!data) return undefined;
  for (const [kind, key] of [['video', 'videoUrls'], ['audio', 'audioUrls'], ['image', 'imageUrls']] as const) {
    const urls = nonEmptyStrings(data[key]);
    if (urls.length > 0) return { kind, urls };
  }
  const video = nonEmpty(data.videoUrl);
  if (video) return { kind: 'video', urls: [video] };
  const audio = nonEmpty(data.audioUrl);
  if (audio) return { kind: 'audio', urls: [audio] };
  const image = nonEmpty(data.previewImageUrl) ?? nonEmpty(data.imageUrl);
  return image ? { kind: 'image', urls: [image] } : undefined;
}

/** The picture that stands for a node in the results: its preview, else its image. */
export const nodePictureOf = (data: Record<string, unknown> | undefined) => nonEmpty(data?.previewImageUrl) ?? nonEmpty(data?.imageUrl);
