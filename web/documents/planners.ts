// The planners from a shot script to workbench rows and from rows to a
// storyboard grid: the rows a script suggests, a shot's content fingerprint
// and the frames of a grid built from chosen rows.
import { fnv1aHex } from '../shell/text/fnv1a';
import { createProductionRow } from './productionTables';
import type { ProductionRevision, ProductionRow, ScriptShot } from './types';
import type { Data } from '../shell/records';

const text = (v: unknown) => (typeof v === 'string' ? v : '');
const lines = (...parts: (string | false)[]) => parts.filter((p): p is string => !!p).join('\n');

/** FNV-1a over the UTF-16 units of the JSON array of the shot's six texts. */
export function shotFingerprint(shot: Partial<ScriptShot>): string {
  const content = [shot.scene, shot.narrativeSource, shot.action, shot.dialogue, shot.emotion, shot.visualIntent].map(text);
  return fnv1aHex(JSON.stringify(content));
}

/** The shot's visual text: its visual intent, else its action, trimmed. */
export const shotVisual = (shot: Partial<ScriptShot>) => text(shot.visualIntent).trim() || text(shot.action).trim();

export const plannedShotSeconds = 3;

export interface ShotPlan {
  rows: ProductionRow[];
  totalDurationSeconds: number;
  notices: string[];
}

export function planShotScriptRows(revision: { shots?: Partial<ScriptShot>[] } | undefined): ShotPlan {
  const shots = Array.isArray(revision?.shots) ? revision.shots : [];
  const rows = shots.map((shot, index) => {
    const scene = text(shot.scene);
    const visual = shotVisual(shot);
    const row: ProductionRow = {
      ...createProductionRow(index + 1),
      shotNumber: text(shot.displayNumber).trim() || String(index + 1),
      scene,
      durationSeconds: plannedShotSeconds,
      visualDescription: visual,
      dialogue: text(shot.dialogue),
      imagePrompt: lines(!!scene && `场景：${scene}`, `画面：${visual}`),
      videoPrompt: lines(!!scene && `场景：${scene}`, `镜头内容：${visual}`, `建议时长：${plannedShotSeconds} 秒`),
      sourceShotFingerprint: shotFingerprint(shot),
    };
    if (text(shot.shotId)) row.sourceShotId = text(shot.shotId);
    return row;
  });
  const notices: string[] = [];
  if (shots.length === 0) notices.push('镜头内容还没有镜头，请先添加镜头。');
  const incomplete = shots.filter((s) => !text(s.action).trim() && !text(s.visualIntent).trim()).length;
  if (incomplete > 0) notices.push(`${incomplete} 个镜头还缺少动作或画面意图。`);
  return { rows, totalDurationSeconds: rows.reduce((sum, r) => sum + r.durationSeconds, 0), notices };
}

/** The non-empty lines a grid frame describes a row with. */
export function frameDescription(row: Partial<ProductionRow>): string {
  const line = (label: string, value: unknown) => (text(value).trim() ? `${label}${text(value).trim()}` : false);
  return lines(
    line('场景：', row.scene),
    line('景别：', row.shotSize),
    line('镜头：', row.camera),
    line('画面：', row.visualDescription),
    line('台词/旁白：', row.dialogue),
    line('声音：', row.soundDirection),
  );
}

export const maxGridFrames = 9;

/** Rows and columns of a grid of `count` frames (1 to 9). */
export function gridShape(count: number): { gridRows: number; gridCols: number } {
  if (count <= 1) return { gridRows: 1, gridCols: 1 };
  if (count === 2) return { gridRows: 1, gridCols: 2 };
  if (count <= 4) return { gridRows: 2, gridCols: 2 };
  if (count <= 6) return { gridRows: 2, gridCols: 3 };
  return { gridRows: 3, gridCols: 3 };
}

/**
 * The storyboard grid data with frames for the chosen rows (the first nine ids,
 * in their order; all rows without ids), those with a description only. With
 * none to show, or in "fill-empty" mode over described frames, the data is
 * answered unchanged.
 */
export function buildStoryboardGridFrames(
  gridData: Data,
  workbenchNodeId: string,
  revision: Pick<ProductionRevision, 'id' | 'rows'> | undefined,
  mode: 'fill-empty' | 'replace',
  now = Date.now(),
  rowIds?: readonly string[],
): Data {
  const frames = Array.isArray(gridData.frames) ? (gridData.frames as Data[]) : [];
  if (mode === 'fill-empty' && frames.some((f) => text(f?.description).trim())) return gridData;
  const rows = revision?.rows ?? [];
  const chosen = rowIds
    ? rowIds
        .slice(0, maxGridFrames)
        .map((id) => rows.find((r) => r.id === id))
        .filter((r): r is ProductionRow => !!r)
    : rows;
  const described = chosen.filter((r) => frameDescription(r)).slice(0, maxGridFrames);
  if (described.length === 0) return gridData;
  return {
    ...gridData,
    ...gridShape(described.length),
    frames: described.map((row) => ({ id: crypto.randomUUID(), description: frameDescription(row), referenceIndex: null })),
    workbenchSourceBinding: {
      sourceNodeId: workbenchNodeId,
      sourceRevisionId: revision?.id ?? '',
      rowIds: described.map((r) => r.id),
      createdAt: now,
    },
  };
}

/**
 * A visual composition frame's text for its row: a long poster takes the
 * image prompt alone; a detail page and a presentation label four fields.
 */
export function compositionFrameText(kind: string, row: Readonly<Record<string, unknown>>): string {
  const field = (v: unknown) => text(v).trim();
  if (kind === 'long-poster') return field(row.imagePrompt);
  const labels =
    kind === 'presentation' ? ['页面标题：', '核心信息：', '页面正文：', '视觉提示：'] : ['版块标题：', '核心卖点与版块目的：', '必须呈现的页面文案：', '视觉提示：'];
  return [row.scene, row.visualDescription, row.dialogue, row.imagePrompt].map((v, i) => `${labels[i]}${field(v)}`).join('\n');
}

/** A presentation's pages in a near-square grid (rows the largest divisor not above the root); other compositions in one column. */
export function compositionGridShape(kind: string, count: number): { gridRows: number; gridCols: number } {
  const n = Math.max(1, count);
  if (kind !== 'presentation') return { gridRows: n, gridCols: 1 };
  let rows = 1;
  for (let d = 1; d * d <= n; d++) if (n % d === 0) rows = d;
  return { gridRows: rows, gridCols: n / rows };
}
