// How a tool's failure reads in its dialog. The host opens only media it has
// stored; its refusal of any other source is said in the user's language.
const unregisteredSource = /^Only registered asset: media sources are accepted/;

const messageOf = (failure: unknown) => (failure instanceof Error ? failure.message : typeof failure === 'string' ? failure : '');

/** Whether the host refused the source as media it has not stored. */
export const isUnregisteredSource = (failure: unknown) => unregisteredSource.test(messageOf(failure));

/** A failed run as the dialog shows it: a refused source in the user's language, else the host's text, else a plain failure. */
export function toolFailureText(failure: unknown, t: (key: string) => string): string {
  if (isUnregisteredSource(failure)) return t('toolDialog.unregisteredSource');
  return messageOf(failure) || t('toolDialog.processFailed');
}
