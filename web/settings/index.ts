// The settings feature's public face: the settings dialog and onboarding
// wizard, both loaded on demand (the store is in store/, below the features).
export type { SettingsDialogProps } from './SettingsDialog';
export const loadSettingsDialog = () => import('./SettingsDialog');
export const loadOnboardingWizard = () => import('./OnboardingWizard');
