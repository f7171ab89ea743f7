// A long text sent with a request from the worker thread: the page's request
// body holds a mark in its place, and the worker writes the text's JSON there.

/** Stands in a request's arguments where its long text goes. */
export const longTextMark = '\u0000vz-long-text\u0000';
export const quotedLongTextMark = JSON.stringify(longTextMark);

/** `body` with `longText` written as JSON where the mark stands. */
export const withLongText = (body: string, longText: string | undefined): string =>
  longText === undefined ? body : body.replace(quotedLongTextMark, () => JSON.stringify(longText));
