// The canvas's in-app bus: named topics with one payload each; subscribers run
// synchronously in subscription order, and each subscription returns its cancel.
type Handler = (payload: unknown) => void;

const topics = new Map<string, Handler[]>();

export const zezazeEventBus = {
  publish(topic: string, payload?: unknown): void {
    for (const handler of [...(topics.get(topic) ?? [])]) handler(payload);
  },
  subscribe(topic: string, handler: Handler): () => void {
    topics.set(topic, [...(topics.get(topic) ?? []), handler]);
    return () => topics.set(topic, (topics.get(topic) ?? []).filter((h) => h !== handler));
  },
};
