// A failure dropped on purpose says why where it is dropped:
// `.catch(ignore('best-effort prefetch'))`. The reason is for the reader; the
// failure is dropped all the same.

/** A rejection handler that drops the failure; `_why` names the reason it may be dropped. */
export const ignore =
  (_why: string) =>
  (): undefined =>
    undefined;
