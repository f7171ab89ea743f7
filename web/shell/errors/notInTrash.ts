// A restore whose record was no longer in the trash (deleted for good, or never
// there). The host answers such a restore as done with nothing changed, so each
// trash checks afterwards that the record is live, and says so when it is not.
export class NotInTrashError extends Error {
  constructor(readonly id: string) {
    super(`not in the trash: ${id}`);
    this.name = 'NotInTrashError';
  }
}
