// Putting a text into a prompt that may already hold one.
export type InjectMode = 'replace' | 'append' | 'prepend';

/** The full-width comma joins two texts; nothing is added to an empty prompt. */
export function combinePromptText(existing: string, text: string, mode: InjectMode): string {
  if (mode === 'replace') return text;
  const separator = existing !== '' ? '，' : '';
  return mode === 'append' ? existing + separator + text : text + separator + existing;
}
