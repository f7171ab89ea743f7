// Which presses on the title bar move the window: the main button, outside any
// button and outside any element marked data-no-drag="true".
export function shouldStartWindowDrag(target: EventTarget | null, button: number): boolean {
  if (button !== 0) return false;
  if (!(target instanceof Element)) return false;
  return !target.closest('button, [data-no-drag="true"]');
}
