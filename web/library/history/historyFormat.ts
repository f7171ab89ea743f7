// How the history panel writes an entry's age, cost, duration, size, card
// height and download name.
import { formatCharge } from '../../shell/text/charge';
import { fixedTexts } from '../fixedTexts';
import type { GenerationRecord } from './historyService';

export function relativeAge(createdAt: number, now = Date.now()): string {
  const minutes = Math.floor((now - createdAt) / 60_000);
  if (minutes < 1) return fixedTexts.justNow;
  if (minutes < 60) return `${minutes}${fixedTexts.minutesAgo}`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}${fixedTexts.hoursAgo}`;
  const days = Math.floor(hours / 24);
  if (days < 30) return `${days}${fixedTexts.daysAgo}`;
  return `${Math.floor(days / 30)}${fixedTexts.monthsAgo}`;
}

export function costLabel(cost: number): string {
  if (!(cost > 0)) return '';
  if (cost < 0.01) return '<¥0.01';
  return formatCharge(cost);
}

export function durationLabel(seconds: number): string {
  if (seconds < 60) return `${Math.round(seconds)}s`;
  const minutes = Math.floor(seconds / 60);
  return `${minutes}:${String(Math.round(seconds - minutes * 60)).padStart(2, '0')}`;
}

export function fileSizeLabel(bytes: number): string {
  if (bytes <= 0) return '0 B';
  const units = ['B', 'KB', 'MB', 'GB'];
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return unit === 0 ? `${value} B` : `${value.toFixed(1)} ${units[unit]}`;
}

export function cardHeight(entry: Pick<GenerationRecord, 'width' | 'height'>, view: string): number | 'square' {
  if (view === 'large') return 'square';
  if (entry.width && entry.height) return Math.min(200, Math.max(80, Math.round((180 * entry.height) / entry.width)));
  return 120;
}

const unsafeNameCharacters = /[/\\:*?"<>|]/g;

/** The suggested file name: model (made safe for a file name), creation time (UTC), extension by media type. */
export function downloadFileName(entry: Pick<GenerationRecord, 'generationModel' | 'createdAt' | 'mediaType'>): string {
  const stamp = new Date(entry.createdAt).toISOString().replace(/[:.]/g, '-').slice(0, 19);
  const ext = entry.mediaType === 'video' ? '.mp4' : ['music', 'audio', 'tts'].includes(entry.mediaType) ? '.mp3' : '.png';
  const prefix = entry.generationModel ? `${entry.generationModel.replace(unsafeNameCharacters, '_')}_` : 'generated_';
  return `${prefix}${stamp}${ext}`;
}

/** The folder of a chosen path: up to its last separator (a backslash when it has one). */
export function folderOfPath(path: string): string {
  const separator = path.includes('\\') ? '\\' : '/';
  const at = path.lastIndexOf(separator);
  return at < 0 ? '' : path.slice(0, at);
}

export const fallbackName = (entry: GenerationRecord, kind: string): string => entry.generationPrompt.trim() || entry.generationModel || `Generated ${kind}`;
