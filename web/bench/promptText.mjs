// The text of the prompt typing benches: 10,000 characters with 50 reference tokens spread through plain
// text, and the prompt field's font and size, so a bare page can type into the same text as the editor.

/** 10,000 characters: 50 tokens spread through plain text. */
export function longPrompt() {
  const parts = [];
  for (let i = 0; i < 50; i++) parts.push(`@图${(i % 3) + 1} `, '海边的灯塔在夜里亮着，'.repeat(17).slice(0, 195));
  return parts.join('').padEnd(10_000, '。').slice(0, 10_000);
}

/** The prompt field of an image node as the canvas draws it at zoom 1: the interface font, its box and padding. */
export const promptFieldStyle = [
  `font: 12px/1.5 'Noto Sans SC', 'Noto Sans CJK SC', 'Noto Sans CJK JP', 'Microsoft YaHei', 'PingFang SC', 'Helvetica Neue', Arial, 'Segoe UI', sans-serif`,
  'box-sizing: border-box',
  'width: 458px',
  'height: 193px',
  'padding: 6px 8px',
  'border: 1px solid',
  'resize: none',
].join(';');
