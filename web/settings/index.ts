// The settings feature's public face: the settings store, and the settings
// dialog and onboarding wizard, both loaded on demand.
export * from './settingsStore';
export { platformApiKey, platformFirstKeyFilled, platformProviderId } from './platformKey';
export type { SettingsDialogProps } from './SettingsDialog';
export const loadSettingsDialog = () => import('./SettingsDialog');
export const loadOnboardingWizard = () => import('./OnboardingWizard');
