// A private X display for window tests: Xvfb (display number read through
// -displayfd), a small window manager for maximise and minimise, and thin
// wrappers around xdotool, xprop, xwininfo and ImageMagick's import.
import { execFileSync, spawn, spawnSync, type ChildProcess } from 'node:child_process';

import { exited } from './host';

export function hasProgram(name: string): boolean {
  return spawnSync('sh', ['-c', `command -v ${name}`], { stdio: 'ignore' }).status === 0;
}

export interface XDisplay {
  display: string;
  stop: () => Promise<void>;
}

async function stopProcess(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return;
  child.kill('SIGTERM');
  await exited(child);
}

export async function startDisplay(size = '1600x1000x24'): Promise<XDisplay> {
  // -noreset: the server would reset whenever its last client leaves, refusing whoever connects meanwhile.
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', size, '-nolisten', 'tcp', '-noreset'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  const number = await new Promise<string>((done, fail) => {
    let text = '';
    xvfb.stdio[3]!.on('data', (chunk: Buffer) => {
      text += chunk.toString();
      if (text.includes('\n')) done(text.trim());
    });
    xvfb.once('exit', (code) => fail(new Error(`Xvfb exited (${code})`)));
  });
  const display = `:${number}`;
  const wm = hasProgram('openbox')
    ? spawn('openbox', ['--sm-disable'], { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' })
    : null;
  return {
    display,
    stop: async () => {
      if (wm) await stopProcess(wm);
      await stopProcess(xvfb);
    },
  };
}

/** How long one X tool may take: it blocks the test's whole process while it runs. */
const x11ToolTimeoutMs = 30_000;

export function x11(display: string, program: string, args: string[]): string {
  try {
    return execFileSync(program, args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8', timeout: x11ToolTimeoutMs });
  } catch {
    return '';
  }
}

export function findWindow(display: string, name: string): string {
  return x11(display, 'xdotool', ['search', '--onlyvisible', '--name', name]).trim().split('\n')[0] ?? '';
}

export function windowGeometry(display: string, id: string): { x: number; y: number; width: number; height: number } {
  // Without an id xwininfo waits for the user to click a window.
  if (!id) throw new Error('no window to measure');
  const info = x11(display, 'xwininfo', ['-id', id]);
  const read = (label: string) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)?.[1] ?? NaN);
  return { x: read('Absolute upper-left X'), y: read('Absolute upper-left Y'), width: read('Width'), height: read('Height') };
}

export function windowState(display: string, id: string): string {
  return x11(display, 'xprop', ['-id', id, '_NET_WM_STATE', 'WM_STATE']);
}

/** Clicks at a point given in the window's own coordinates. */
export function clickInWindow(display: string, id: string, x: number, y: number): void {
  x11(display, 'xdotool', ['mousemove', '--window', id, String(x), String(y), 'click', '1']);
}

export function captureWindow(display: string, id: string, path: string): void {
  x11(display, 'import', ['-window', id, path]);
}

/** Mean brightness (0..1) of a region of a captured image. */
export function meanBrightness(path: string, crop: string): number {
  const out = execFileSync('convert', [path, '-crop', crop, '+repage', '-colorspace', 'Gray', '-format', '%[fx:mean]', 'info:'], {
    encoding: 'utf8',
  });
  return Number(out);
}

/** How many pixels of a region of a captured image are strongly coloured (HSL saturation above 30 %). */
export function saturatedPixels(path: string, crop: string): number {
  const out = execFileSync(
    'convert',
    [path, '-crop', crop, '+repage', '-colorspace', 'HSL', '-channel', 'G', '-separate', '+channel', '-threshold', '30%', '-format', '%[fx:mean*w*h]', 'info:'],
    { encoding: 'utf8' },
  );
  return Math.round(Number(out));
}
