// The timeline's text rules as plain functions: how long a turn took, how an
// answer is paragraphed, how a running answer is typed out and what kind of
// attachment a data URL carries.

export type TurnDuration = { kind: 'unknown' } | { kind: 'seconds'; seconds: number } | { kind: 'minutes'; minutes: number; seconds: number };

/** The shown duration of a span in milliseconds; at least one second once known. */
export function turnDuration(ms: number | undefined): TurnDuration {
  if (ms === undefined || !Number.isFinite(ms) || ms < 0) return { kind: 'unknown' };
  const seconds = Math.max(1, Math.round(ms / 1000));
  if (seconds < 60) return { kind: 'seconds', seconds };
  return { kind: 'minutes', minutes: Math.floor(seconds / 60), seconds: seconds % 60 };
}

/** A running turn counts from its start (a clock behind the start shows the recorded span); a finished one shows its span. */
export function elapsedOf(turn: { active: boolean; startedAt?: number; elapsedMs?: number }, now: number): number | undefined {
  if (turn.active && turn.startedAt !== undefined && now >= turn.startedAt) return now - turn.startedAt;
  return turn.elapsedMs;
}

export type TurnSummaryKind = 'running' | 'interrupted' | 'cancelled' | 'completed';

export function turnSummaryKind(turn: { active: boolean; interrupted: boolean; interruptedByRestart: boolean }): TurnSummaryKind {
  if (turn.active) return 'running';
  if (turn.interruptedByRestart) return 'interrupted';
  return turn.interrupted ? 'cancelled' : 'completed';
}

const kShortAnswerLength = 70;
const kMinSentencesToRegroup = 4;
const markdownStructure = [/^#{1,6} /m, /^[-*+] /m, /^\d+\. /m, /^> /m, /^\|.*\|\s*$/m, /^```/m];
const wideStops = '。！？';
const narrowStops = '.!?';

/** Sentences ending in a stop; a narrow stop counts only before white space or the end, so "3.5" and web addresses stay whole. */
function sentencesOf(text: string): string[] {
  const sentences: string[] = [];
  let start = 0;
  let i = 0;
  while (i < text.length) {
    const c = text[i]!;
    if (!wideStops.includes(c) && !narrowStops.includes(c)) {
      i += 1;
      continue;
    }
    let end = i + 1;
    while (end < text.length && (wideStops.includes(text[end]!) || narrowStops.includes(text[end]!))) end += 1;
    if (wideStops.includes(c) || end === text.length || /\s/.test(text[end]!)) {
      sentences.push(text.slice(start, end));
      start = end;
    }
    i = end;
  }
  if (start < text.length) sentences.push(text.slice(start));
  return sentences.map((sentence) => sentence.trim()).filter((sentence) => sentence !== '');
}

/** A model's answer made readable: short or structured text as it is, single line breaks doubled, long prose in pairs of sentences. */
export function paragraphAnswer(text: string): string {
  const trimmed = text.trim();
  if (Array.from(trimmed).length < kShortAnswerLength || markdownStructure.some((pattern) => pattern.test(text))) return text;
  // Text that already has its own line breaks keeps its paragraphs; only lone breaks become paragraph breaks.
  if (text.includes('\n')) return text.replace(/(?<!\n)\n(?!\n)/g, '\n\n');
  const sentences = sentencesOf(trimmed);
  if (sentences.length < kMinSentencesToRegroup) return text;
  const pairs: string[] = [];
  for (let i = 0; i < sentences.length; i += 2) pairs.push(sentences.slice(i, i + 2).join(' '));
  return pairs.join('\n\n');
}

export interface TypingPlan {
  delayMs: number;
  durationMs: number;
  stepMs: number;
  charsPerStep: number;
  length: number;
}

const kTypingDelayMs = 600;
const kTypingStepMs = 16;
const kTypingMinMs = 320;
const kTypingMaxMs = 2_200;
const kTypingMsPerChar = 18;
// Only an answer that arrived just now is typed out; an old one (a reload, a thread switch) is shown whole.
const kTypingFutureToleranceMs = 1_000;
const kTypingPastWindowMs = 15_000;

/** How a running turn's answer is typed out, or null when it is shown at once. */
export function typingPlan(text: string, occurredAt: number | undefined, now: number, reducedMotion: boolean): TypingPlan | null {
  if (reducedMotion || occurredAt === undefined || !Number.isFinite(occurredAt)) return null;
  if (occurredAt > now + kTypingFutureToleranceMs || occurredAt < now - kTypingPastWindowMs) return null;
  const length = Array.from(text).length;
  const durationMs = Math.min(kTypingMaxMs, Math.max(kTypingMinMs, length * kTypingMsPerChar));
  const charsPerStep = Math.ceil(length / Math.max(1, Math.ceil(durationMs / kTypingStepMs)));
  return { delayMs: kTypingDelayMs, durationMs, stepMs: kTypingStepMs, charsPerStep, length };
}

/** Characters shown after `steps` ticks of the plan. */
export const typedLength = (plan: TypingPlan, steps: number) => Math.min(plan.length, Math.max(0, steps) * plan.charsPerStep);

/** The first `count` characters (code points, so no half of a pair is shown). */
export const firstCharacters = (text: string, count: number) => Array.from(text).slice(0, count).join('');

export type AttachmentKind = 'image' | 'pdf' | 'word' | 'excel' | 'powerpoint' | 'text' | 'markdown' | 'other';

const documentKinds: Record<string, AttachmentKind> = {
  'application/pdf': 'pdf',
  'application/vnd.openxmlformats-officedocument.wordprocessingml.document': 'word',
  'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet': 'excel',
  'application/vnd.openxmlformats-officedocument.presentationml.presentation': 'powerpoint',
  'text/plain': 'text',
  'text/markdown': 'markdown',
};

export function attachmentKind(reference: string): AttachmentKind {
  if (reference.startsWith('data:image/')) return 'image';
  const mediaType = /^data:([^;,]*)/.exec(reference)?.[1]?.trim().toLowerCase() ?? '';
  return documentKinds[mediaType] ?? 'other';
}
