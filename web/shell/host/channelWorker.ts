// Sends channel requests for the page from a worker thread: a request's
// loading work then runs here, not on the page's main thread, which matters for
// calls made dozens of times a second (job polls). The page checks the answers;
// a file's bytes are read out of their answer here and handed over as bytes.
// Replies go back in batches (see replyBatches.ts).
import { answerText } from './answerText';
import { bytesOfAnswerText } from './byteAnswer';
import { commandSucceeded } from './channelOutcome';
import { withLongText } from './longText';
import { createReplyBatcher } from './replyBatches';

interface Request {
  id: number;
  /** Where the page's request goes and with which headers (its session's among them). */
  url: string;
  headers: Record<string, string>;
  body: string;
  bytes?: boolean;
  /** Written as JSON where the body holds the page's long-text mark. */
  longText?: string;
}

type Reply = { id: number; ok: boolean; text: string } | { id: number; bytes: Uint8Array } | { id: number; failure: string };

// The page's DOM types give `self` the window's shape; this file runs as a worker.
const scope = self as unknown as {
  onmessage: ((event: MessageEvent<Request>) => void) | null;
  postMessage: (message: unknown, transfer: Transferable[]) => void;
};
const replies = createReplyBatcher<Reply>((batch) =>
  scope.postMessage(
    batch,
    batch.flatMap((reply) => ('bytes' in reply ? [reply.bytes.buffer as ArrayBuffer] : [])),
  ),
);

scope.onmessage = ({ data: { id, url, headers, body: sent, bytes, longText } }) => {
  replies.sent();
  const body = withLongText(sent, longText);
  fetch(url, { method: 'POST', headers, body })
    .then(async (response) => {
      const text = await answerText(response);
      const ok = commandSucceeded(response);
      // Anything but a plain byte array goes back as text for the page's usual check.
      const read = bytes && ok ? bytesOfAnswerText(text) : null;
      replies.answered(read ? { id, bytes: read } : { id, ok, text });
    })
    .catch((error: unknown) => replies.answered({ id, failure: String(error) }));
};
