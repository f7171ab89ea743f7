// The top of the interface: composes every screen and dialog of the shell and
// runs the start-up effects (theme and accent on the root element, the ready
// handshake, settings and error requests, the launch update check).
import { HelpCircle } from 'lucide-react';
import { lazy, Suspense, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { AppErrorBoundary } from '../shell/errors';
import { notifyFrontendReady } from '../shell/host';
import { HomeScreen } from './HomeScreen';
import { ProjectSwitchOverlay } from '../shell/home/ProjectSwitchOverlay';
import { useLayoutStore } from '../shell/layout/layoutStore';
import { setChatCatalogAccessSource } from '../generation';
import { loadOnboardingWizard, loadSettingsDialog } from '../settings';
import { platformApiKey, platformProviderId, resolveProviderCredential, useSettingsStore } from '../settingsStore';
import { NavigationRail } from './NavigationRail';
import { ThemeQuickControls } from '../shell/theme/ThemeQuickControls';
import { useThemeStore } from '../shell/theme/themeStore';
import { projectSession, ProjectListDialog, ProjectNameDialog, useProjectStore } from '../zezaze';
import { TitleBar } from './TitleBar';
import { registerUsageCatalogues } from './usageCatalogues';
import { TooltipLayer, cx } from '../shell/ui';
import { startReadyHandshake } from '../shell/app/readyHandshake';
import { useErrorDialogRequests, useNewProjectDialog, useSettingsDialog } from './useShellDialogs';
import { useProjectStartup, useRootElementLook, useSettingsFollowers } from './useShellStartup';
import { useUpdatePrompt } from './useUpdatePrompt';

const SettingsDialog = lazy(loadSettingsDialog);
const UpdateAvailableDialog = lazy(() => import('../shell/update/UpdateAvailableDialog'));
const GlobalErrorDialog = lazy(() => import('../shell/errors/GlobalErrorDialog'));
const OnboardingWizard = lazy(loadOnboardingWizard);
const loadCanvasArea = () => import('./canvas/CanvasArea');
const CanvasArea = lazy(() => loadCanvasArea().then((m) => ({ default: m.CanvasArea })));

/** Fetched once the first screen is drawn, with the settings dialog: the canvas's code and the 3D figures. */
function preloadAfterStart() {
  void loadCanvasArea();
  void import('../tools').then((tools) => tools.prefetchFigureModels());
}

// The chat catalogue's refreshes read the keys the settings hold.
setChatCatalogAccessSource(() => {
  const { apiKeys, activeApiKeyId } = useSettingsStore.getState();
  return {
    platformApiKey: platformApiKey(),
    activeApiKeyId: activeApiKeyId[platformProviderId] ?? null,
    officialAccess: (providerId) => resolveProviderCredential(providerId, apiKeys, activeApiKeyId),
  };
});
registerUsageCatalogues();

/** The open project's canvas, inset in a frame that leaves room for the rail and its side panel. */
function ProjectCanvas() {
  const zezazeOffset = useLayoutStore((s) => s.zezazeOffset);
  const isPanelResizing = useLayoutStore((s) => s.isPanelResizing);
  const slide = isPanelResizing
    ? 'transition-transform duration-[var(--duration-slow)] transition-smooth'
    : 'transition-[left,margin,width] duration-[var(--duration-slow)] transition-smooth';
  return (
    <>
      <div
        className={cx('pointer-events-none absolute z-[1]', slide)}
        style={{
          top: 6,
          left: zezazeOffset + 6,
          right: 6,
          bottom: 6,
          borderRadius: 'var(--node-radius)',
          boxShadow: '0 0 0 1px var(--border-soft), 0 0 0 9999px var(--bg-secondary)',
        }}
      />
      <div className={cx('h-full', slide)} style={{ marginLeft: zezazeOffset, width: `calc(100% - ${zezazeOffset}px)` }}>
        <Suspense fallback={null}>
          <CanvasArea />
        </Suspense>
      </div>
    </>
  );
}

function AppShell() {
  const { t } = useTranslation();
  const theme = useThemeStore((s) => s.theme);
  const settings = useSettingsStore();
  const currentProjectId = useProjectStore((s) => s.currentProjectId);
  const isOpeningProject = useProjectStore((s) => s.isOpeningProject);
  const projectsHydrated = useProjectStore((s) => s.isHydrated);
  const showMyProjects = useProjectStore((s) => s.showMyProjects);
  const [onboardingForced, setOnboardingForced] = useState(false);

  // The open project is loaded and saved from here on, before the canvas's code arrives.
  useEffect(() => void projectSession(), []);
  const settingsDialog = useSettingsDialog(preloadAfterStart);
  const newProject = useNewProjectDialog();
  useRootElementLook({ theme, uiRadiusPreset: settings.uiRadiusPreset, themeTonePreset: settings.themeTonePreset, accentColor: settings.accentColor });
  useSettingsFollowers();
  useProjectStartup();
  const errorDialog = useErrorDialogRequests();
  // Every request listener above is in place before the host hears the interface is ready.
  useEffect(() => startReadyHandshake(notifyFrontendReady), []);
  const update = useUpdatePrompt(projectsHydrated, settings.autoCheckAppUpdateOnLaunch);

  const projectOpen = currentProjectId !== null;
  const onboardingShown = onboardingForced || (settings.isHydrated && !settings.onboardingCompleted);

  return (
    <div className="m-0 flex h-full w-full flex-col bg-bg p-0">
      <TooltipLayer />
      <TitleBar showBack={projectOpen} onBack={() => void useProjectStore.getState().closeProject()} />
      <main className="relative flex-1">
        {!projectOpen ? <ThemeQuickControls onOpenSettings={() => settingsDialog.openSettings('general')} /> : null}
        {projectOpen ? <ProjectCanvas /> : <HomeScreen />}
      </main>
      {settingsDialog.loaded ? (
        <Suspense fallback={null}>
          <SettingsDialog
            isOpen={settingsDialog.open}
            onClose={settingsDialog.close}
            initialCategory={settingsDialog.category}
            onCheckUpdate={update.manualCheck}
          />
        </Suspense>
      ) : null}
      {update.loaded ? (
        <Suspense fallback={null}>
          <UpdateAvailableDialog
            isOpen={update.open}
            onClose={update.close}
            latestVersion={update.latestVersion}
            currentVersion={update.currentVersion}
            updateInfo={update.updateInfo}
            onApplyIgnore={update.applyIgnoreRule}
          />
        </Suspense>
      ) : null}
      {errorDialog.loaded ? (
        <Suspense fallback={null}>
          <GlobalErrorDialog request={errorDialog.request} onClose={errorDialog.dismiss} />
        </Suspense>
      ) : null}
      <ProjectNameDialog
        isOpen={newProject.open}
        title={t('project.newProjectTitle')}
        defaultValue={newProject.name}
        onClose={newProject.close}
        onConfirm={(name) => void useProjectStore.getState().createProject(name)}
      />
      {!projectOpen ? (
        <ProjectListDialog isOpen={showMyProjects} onClose={() => useProjectStore.getState().setShowMyProjects(false)} />
      ) : null}
      {projectOpen ? <NavigationRail onOpenSettings={() => settingsDialog.openSettings('general')} /> : null}
      <ProjectSwitchOverlay open={isOpeningProject} />
      {onboardingShown ? (
        <Suspense fallback={null}>
          <OnboardingWizard
            onClose={() => {
              setOnboardingForced(false);
              useSettingsStore.getState().setOnboardingCompleted(true);
            }}
          />
        </Suspense>
      ) : null}
      {settings.isHydrated && settings.onboardingCompleted && !onboardingShown && !projectOpen ? (
        <button
          type="button"
          className="fixed bottom-4 left-4 z-40 flex h-10 w-10 items-center justify-center rounded-full border border-[var(--border-soft)] bg-[rgb(var(--surface-rgb)/0.94)] text-[var(--text-secondary)] shadow-[var(--shadow-md)]"
          data-tooltip={t('onboarding.title')}
          aria-label={t('onboarding.title')}
          onClick={() => setOnboardingForced(true)}
          data-testid="onboarding-help"
        >
          <HelpCircle size={18} />
        </button>
      ) : null}
    </div>
  );
}

export function AppRoot() {
  return (
    <AppErrorBoundary>
      <AppShell />
    </AppErrorBoundary>
  );
}
