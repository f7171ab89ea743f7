// How the page reads whether a command succeeded. It asks the host for
// failures as values (200, with the outcome in a header): an error status
// makes the browser log a console error for every expected failure, such as
// an update check without network. The body is the same either way: the
// result, or the failure's text.

/** Headers of every channel request the page sends. */
export const channelRequestHeaders = { 'Content-Type': 'application/json', 'X-Vz-Failures': 'as-value' } as const;

/** Whether the command behind an answer succeeded. */
export const commandSucceeded = (response: Response): boolean => response.ok && response.headers?.get('X-Vz-Outcome') !== 'failed';
