// A failure dropped on purpose says why where it is dropped:
// `.catch(ignore('best-effort prefetch'))`. The reason is for the reader; the
// failure is dropped all the same.

/** A rejection handler that drops the failure; `_why` names the reason it may be dropped. */
export const ignore =
  (_why: string) =>
  (): undefined =>
    undefined;

/** A rejection handler that answers `value` instead of the failure; `_why` names the reason it may. */
export const fallback =
  <T,>(value: T, _why: string) =>
  (): T =>
    value;
