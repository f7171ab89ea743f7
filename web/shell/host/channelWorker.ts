// Sends channel requests for the page from a worker thread: a request's
// loading work then runs here, not on the page's main thread, which matters for
// calls made dozens of times a second (job polls). The page checks the answers.
// Replies go back in batches (see replyBatches.ts).
import { createReplyBatcher } from './replyBatches';

interface Request {
  id: number;
  body: string;
}

type Reply = { id: number; ok: boolean; text: string } | { id: number; failure: string };

const scope = self as unknown as { onmessage: ((event: MessageEvent<Request>) => void) | null; postMessage: (message: unknown) => void };
const replies = createReplyBatcher<Reply>((batch) => scope.postMessage(batch));

scope.onmessage = ({ data: { id, body } }) => {
  replies.sent();
  fetch('/ipc', { method: 'POST', headers: { 'Content-Type': 'application/json' }, credentials: 'same-origin', body })
    .then(async (response) => replies.answered({ id, ok: response.ok, text: await response.text() }))
    .catch((error: unknown) => replies.answered({ id, failure: String(error) }));
};
