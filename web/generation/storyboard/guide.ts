// The storyboard grid's geometry and texts: the cell ratio and its label, the
// grid prompt, and the guide image sent as the first reference.
import { translate } from '../../shell/i18n';

export const ratioLabels = ['1:1', '16:9', '9:16', '4:3', '3:4', '21:9', '9:21', '3:2', '2:3', '5:4', '4:5'] as const;
/** A cell ratio within 4 % of a listed ratio takes its label. */
const labelTolerance = Math.log(1.04);

const ratioValue = (ratio: string) => {
  const [a, b] = ratio.split(':').map(Number);
  return a && b && a > 0 && b > 0 ? a / b : 1;
};

const gcd = (a: number, b: number): number => (b === 0 ? a : gcd(b, a % b));

/** The cell's ratio value: the overall ratio times rows over columns. */
export const cellRatioValue = (overall: string, rows: number, cols: number) => (ratioValue(overall) * rows) / cols;

/** The reduced fraction of the value at a precision of 1/1000. */
export function cellRatioText(value: number): string {
  const numerator = Math.round(value * 1000);
  const d = gcd(numerator, 1000) || 1;
  return `${numerator / d}:${1000 / d}`;
}

export function cellRatioLabel(value: number): string {
  let best: string | undefined;
  let bestDistance = Infinity;
  for (const label of ratioLabels) {
    const distance = Math.abs(Math.log(value / ratioValue(label)));
    if (distance < bestDistance) {
      best = label;
      bestDistance = distance;
    }
  }
  if (best && bestDistance <= labelTolerance) return best;
  return value >= 1 ? `${value.toFixed(2)}:1` : `1:${(1 / value).toFixed(2)}`;
}

const tierPixels: Record<string, number> = { '0.5K': 512, '1K': 1024, '2K': 2048, '4K': 4096 };
/**
 * The guide's longer side at most: a tall ratio at 4K (1:8 is 4096 x 32768)
 * passes the browser's canvas side limit and half a gigabyte of pixels; the
 * platform would compress it to this size anyway.
 */
export const maxGuideSide = 4096;

export interface GuideSize {
  width: number;
  height: number;
  line: number;
}

/** Width from the tier, height from the ratio, both scaled down alike so the longer side fits; lines 0.4 % of the shorter side. */
export function guideImageSize(ratio: string, tier: string, lineThicknessPercent = 0.4): GuideSize {
  const [a, b] = ratio.split(':').map(Number);
  const w = tierPixels[tier] ?? 1024;
  const h = Math.round((w * (b && b > 0 ? b : 9)) / (a && a > 0 ? a : 16));
  const scale = Math.min(1, maxGuideSide / Math.max(w, h));
  const width = Math.max(1, Math.round(w * scale));
  const height = Math.max(1, Math.round(h * scale));
  return { width, height, line: Math.max(1, Math.round((Math.min(width, height) * lineThicknessPercent) / 100)) };
}

/** White with black grid lines, as a PNG data URL. */
export function drawStoryboardGuideImage(ratio: string, rows: number, cols: number, tier: string, lineThicknessPercent = 0.4): string {
  const { width, height, line } = guideImageSize(ratio, tier, lineThicknessPercent);
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext('2d');
  if (!context) throw new Error('Failed to create canvas context');
  context.fillStyle = '#ffffff';
  context.fillRect(0, 0, width, height);
  context.fillStyle = '#000000';
  for (let i = 1; i < cols; i += 1) context.fillRect((i * width) / cols - line / 2, 0, line, height);
  for (let i = 1; i < rows; i += 1) context.fillRect(0, (i * height) / rows - line / 2, width, line);
  return canvas.toDataURL('image/png');
}

/** A frame's text as the prompt carries it: the "@" of image tokens removed, runs of spaces and tabs collapsed. */
export const promptFrameText = (text: string) =>
  text
    .replace(/@图(\d+)/g, '图$1')
    .replace(/[ \t]+/g, ' ')
    .trim();

export interface GridPromptInput {
  rows: number;
  cols: number;
  frameTexts: readonly string[];
  keepStyleConsistent: boolean;
  disableTextInImage: boolean;
  autoInferEmptyFrame: boolean;
}

/** The storyboard node's own prompt: the layout line with its directives, then one line per frame. */
export function buildStoryboardNodePrompt(input: GridPromptInput): string {
  const directives = [
    ...(input.keepStyleConsistent ? [translate('node.storyboardGen.directive.keepStyleConsistent')] : []),
    ...(input.disableTextInImage ? [translate('node.storyboardGen.directive.disableText')] : []),
  ];
  const lines = [`分镜图，${input.rows}行${input.cols}列宫格布局，灰色细线分隔，每个格子一个独立场景${directives.length ? `，${directives.join('，')}` : ''}。`];
  input.frameTexts.slice(0, input.rows * input.cols).forEach((raw, i) => {
    const text = promptFrameText(raw);
    // The empty frame's line carries its own number.
    if (text) lines.push(`第${i + 1}格：${text}`);
    else if (input.autoInferEmptyFrame) lines.push(`第${i + 1}格：${translate('node.storyboardGen.directive.autoInfer', { index: i + 1 })}`);
  });
  return lines.join('\n');
}

export interface StoryboardBinding {
  sourceNodeId?: string;
  sourceRevisionId?: string;
  rowIds?: string[];
  artifactKind?: string;
}

const longKinds: Record<string, string> = {
  'product-detail-page': '一张完整连贯的纵向商品详情页，按从上到下 ',
  'long-poster': '一张完整连贯的纵向长海报，按从上到下 ',
};

/** A long poster or product detail page laid out in one column. */
export function isLongImageStoryboard(data: { workbenchSourceBinding?: unknown; gridCols?: unknown }): boolean {
  const binding = data.workbenchSourceBinding as StoryboardBinding | undefined;
  const cols = Math.max(1, Math.round(Number(data.gridCols) || 1));
  return !!binding && typeof binding.artifactKind === 'string' && binding.artifactKind in longKinds && cols === 1;
}

/** The prompt of a grid drafted from a production table: one continuous long image, or a grid of scenes. */
export function buildStoryboardGridPrompt(input: { gridRows: number; gridCols: number; workbenchSourceBinding?: StoryboardBinding; frames: readonly string[] }): string {
  const texts = input.frames.slice(0, input.gridRows * input.gridCols).map(promptFrameText);
  const kind = input.workbenchSourceBinding?.artifactKind ?? '';
  if (kind in longKinds && input.gridCols === 1) {
    const lines = texts.map((text, i) => (text ? `第${i + 1}板块：${text}` : '')).filter(Boolean);
    if (lines.length === 0) return '';
    return [
      `${longKinds[kind]}${input.gridRows} 个连续视觉板块组织构图。宫格只用于控制内部版块结构，不要绘制宫格线、边框、编号或分镜标记；相邻板块过渡自然，最终必须是一张连续长图。`,
      ...lines,
    ].join('\n');
  }
  const lines = texts.map((text, i) => (text ? `第${i + 1}格：${text}` : '')).filter(Boolean);
  return [`分镜图，${input.gridRows}行${input.gridCols}列宫格布局，细线分隔，每个格子一个独立场景，所有格子共同组成一张完整画面。`, ...lines].join('\n');
}
