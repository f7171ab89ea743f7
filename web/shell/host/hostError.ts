// A failed host command as the page sees it: the host's text, byte for byte, and
// the kind that text names at its start. This is the one place that reads those
// leading kinds; callers read `code` and show `message`.

/** The kind of a failure whose text names none. */
export const unclassifiedHostError = 'HOST_ERROR';
/** The kind of an answer that did not have its command's shape. */
export const unexpectedHostAnswer = 'UNEXPECTED_ANSWER';

/** The kinds of host failure the page acts on. */
export const hostErrorCodes = {
  /** A streamed model answer passed the host's cap on its output. */
  agentStreamOutputTooLarge: 'AGENT_STREAM_OUTPUT_TOO_LARGE',
} as const;

export class HostError extends Error {
  override readonly name = 'HostError';
  constructor(
    readonly code: string,
    message: string,
    readonly command?: string,
  ) {
    super(message);
  }

  /** The host's text, as the bare text it once travelled as. */
  override toString(): string {
    return this.message;
  }

  /** Written into a record as the bare text, as failures kept in stored data always were. */
  toJSON(): string {
    return this.message;
  }
}

// A kind is a word in capitals with underscores ("MEDIA_TASK_CANCELLED") or in lower
// case with hyphens ("credential-store-unavailable"), standing alone or before a colon;
// a chain of capital words names one kind ("CHAT_ERROR:MODEL_UNAVAILABLE:..."), and the
// agent records bracket theirs ("[AGENT_PERSISTENCE_CONFLICT] ...").
const bracketedKind = /^\[([A-Z][A-Z0-9]*(?:_[A-Z0-9]+)+)\]/;
const capitalKinds = /^[A-Z][A-Z0-9]*(?:_[A-Z0-9]+)+(?::[A-Z][A-Z0-9]*(?:_[A-Z0-9]+)+)*(?=:|$)/;
const hyphenKind = /^[a-z][a-z0-9]*(?:-[a-z0-9]+)+(?=:|$)/;

/** The kind a host failure text names at its start, or `unclassifiedHostError`. */
export function hostErrorCode(text: string): string {
  const bracketed = bracketedKind.exec(text);
  if (bracketed) return bracketed[1]!;
  return (capitalKinds.exec(text) ?? hyphenKind.exec(text))?.[0] ?? unclassifiedHostError;
}

/** The typed failure of a host text (of a command's answer, or of a streamed chunk). */
export function hostErrorOf(text: string, command?: string): HostError {
  return new HostError(hostErrorCode(text), text, command);
}

/** Whether `error` is a host failure of the kind `code`. */
export const isHostError = (error: unknown, code?: string): error is HostError =>
  error instanceof HostError && (code === undefined || error.code === code);
