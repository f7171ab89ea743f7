// The request worker's replies to requests sent together leave it together: the
// page then spends one task on the lot instead of one per reply (fifty job polls
// a round were fifty tasks). A reply never waits longer than `holdMs` for the
// others, so one slow request does not hold the rest.
export const replyHoldMs = 50;

export interface ReplyBatcher<R> {
  /** A request has left; its reply is awaited. */
  sent(): void;
  /** A request's reply: delivered with the others once none is outstanding, or after the hold. */
  answered(reply: R): void;
}

export function createReplyBatcher<R>(deliver: (replies: R[]) => void, holdMs = replyHoldMs): ReplyBatcher<R> {
  let outstanding = 0;
  let held: R[] = [];
  let timer: ReturnType<typeof setTimeout> | undefined;
  const flush = () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
    const replies = held;
    held = [];
    if (replies.length > 0) deliver(replies);
  };
  return {
    sent: () => void (outstanding += 1),
    answered(reply) {
      outstanding = Math.max(0, outstanding - 1);
      held.push(reply);
      if (outstanding === 0) flush();
      else timer ??= setTimeout(flush, holdMs);
    },
  };
}
