// The user's settings as a store, below every feature that reads them: the
// entries of provider keys, the interface preferences and flags, and the one
// way to the platform's key.
export * from './settingsStore';
export { platformApiKey, platformFirstKeyFilled } from './platformKey';
