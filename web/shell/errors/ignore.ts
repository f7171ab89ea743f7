// A failure dropped on purpose says why where it is dropped:
// `.catch(ignore('best-effort prefetch'))`. The reason is for the reader; the
// failure is dropped all the same.

/** A rejection handler that drops the failure; `why` names the reason it may be dropped. */
export function ignore(why: string): (failure: unknown) => undefined {
  void why;
  return () => undefined;
}
