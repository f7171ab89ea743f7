// The library feature's public face (asset library, generation history, usage
// statistics, balance). Until it lands these are its stand-ins.
export { ConfirmDialog, type ConfirmDialogProps } from './ConfirmDialog';
export { useBalanceStore, BalanceIndicator } from './balance';
export * from './panels';
export * from './generationRecords';
