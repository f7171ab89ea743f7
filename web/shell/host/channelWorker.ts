// Sends channel requests for the page from a worker thread: a request's
// loading work then runs here, not on the page's main thread, which matters for
// calls made dozens of times a second (job polls). The page checks the answers.
interface Request {
  id: number;
  body: string;
}

const scope = self as unknown as { onmessage: ((event: MessageEvent<Request>) => void) | null; postMessage: (message: unknown) => void };

scope.onmessage = ({ data: { id, body } }) => {
  fetch('/ipc', { method: 'POST', headers: { 'Content-Type': 'application/json' }, credentials: 'same-origin', body })
    .then(async (response) => scope.postMessage({ id, ok: response.ok, text: await response.text() }))
    .catch((error: unknown) => scope.postMessage({ id, failure: String(error) }));
};
