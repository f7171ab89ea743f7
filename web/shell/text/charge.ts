// How a settled charge reads wherever it is shown (a result node's badge, the
// result and history dialogs, the history and consumption lists, the charts):
// "¥" and four decimals, so one charge reads the same in every place.

export const chargeDecimals = 4;

export function formatCharge(amount: number): string {
  return `¥${amount.toFixed(chargeDecimals)}`;
}
