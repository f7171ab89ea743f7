// Media files made by the real FFmpeg for the end-to-end tests.
import { spawnSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

/** Writes `name` into `folder` (made if missing) from FFmpeg's input arguments `args`; the file's path. */
export function makeClip(folder: string, name: string, args: string[]): string {
  mkdirSync(folder, { recursive: true });
  const path = join(folder, name);
  const run = spawnSync('/usr/bin/ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args, path]);
  if (run.status !== 0) throw new Error(`ffmpeg ${name}: ${run.stderr.toString()}`);
  return path;
}
