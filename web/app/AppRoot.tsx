// The top of the interface: composes every screen and dialog of the shell and
// runs the start-up effects (theme and accent on the root element, the ready
// handshake, settings and error requests, the launch update check).
import { HelpCircle } from 'lucide-react';
import { lazy, Suspense, useCallback, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { AppErrorBoundary, ignore, subscribeErrorDialog, type ErrorDialogRequest } from '../shell/errors';
import { notifyFrontendReady, type UpdateInfo } from '../shell/host';
import { HomeScreen } from './HomeScreen';
import { ProjectSwitchOverlay } from '../shell/home/ProjectSwitchOverlay';
import { useLayoutStore } from '../shell/layout/layoutStore';
import { useBalanceStore } from '../library';
import { followProjectDesigner, setChatCatalogAccessSource, useChatModelCatalogStore } from '../generation';
import { loadStartupMaintenance } from '../storage';
import { loadOnboardingWizard, loadSettingsDialog } from '../settings';
import { platformApiKey, platformProviderId, resolveProviderCredential, settingsKeysReady, useSettingsStore } from '../settings/store';
import { NavigationRail } from './NavigationRail';
import { ThemeQuickControls } from '../shell/theme/ThemeQuickControls';
import { useThemeStore } from '../shell/theme/themeStore';
import { projectSession, ProjectListDialog, ProjectNameDialog, useProjectStore } from '../zezaze';
import { TitleBar } from './TitleBar';
import { registerUsageCatalogues } from './usageCatalogues';
import { TooltipLayer, cx } from '../shell/ui';
import {
  checkForAppUpdate,
  manualCheckAnswer,
  promptsAtLaunch,
  promptsOnManualCheck,
  suppressUpdateVersion,
  type ManualCheckAnswer,
  type UpdateIgnoreRule,
} from '../shell/update';
import { applyAccent } from '../shell/app/accent';
import { defaultProjectName } from '../shell/app/newProjectName';
import { isMacPlatform } from '../shell/app/platform';
import { startReadyHandshake } from '../shell/app/readyHandshake';
import { onOpenSettingsDialog, type SettingsCategory } from '../shell/app/settingsRequest';
import { dispatchWindowEvent, onWindowEvent, shellEvents } from '../shell/app/windowEvents';

const SettingsDialog = lazy(loadSettingsDialog);
const UpdateAvailableDialog = lazy(() => import('../shell/update/UpdateAvailableDialog'));
const GlobalErrorDialog = lazy(() => import('../shell/errors/GlobalErrorDialog'));
const OnboardingWizard = lazy(loadOnboardingWizard);
const loadCanvasArea = () => import('./canvas/CanvasArea');
const CanvasArea = lazy(() => loadCanvasArea().then((m) => ({ default: m.CanvasArea })));

/** The settings dialog is mounted closed this long after start, so its first opening waits for neither its code nor its first mount; the canvas's code and the 3D figures are fetched then too. */
const settingsPreloadMs = 1_500;

/** The chat-model catalogue is re-checked hourly. */
const catalogRefreshMs = 3_600_000;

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

function AppShell() {
  const { t } = useTranslation();
  const theme = useThemeStore((s) => s.theme);
  const settings = useSettingsStore();
  const currentProjectId = useProjectStore((s) => s.currentProjectId);
  const isOpeningProject = useProjectStore((s) => s.isOpeningProject);
  const projectsHydrated = useProjectStore((s) => s.isHydrated);
  const showMyProjects = useProjectStore((s) => s.showMyProjects);
  const zezazeOffset = useLayoutStore((s) => s.zezazeOffset);
  const isPanelResizing = useLayoutStore((s) => s.isPanelResizing);

  const [settingsOpen, setSettingsOpen] = useState(false);
  const [settingsCategory, setSettingsCategory] = useState<SettingsCategory>('general');
  const [settingsLoaded, setSettingsLoaded] = useState(false);
  const [updateDialogOpen, setUpdateDialogOpen] = useState(false);
  const [updateDialogLoaded, setUpdateDialogLoaded] = useState(false);
  const [latestVersion, setLatestVersion] = useState('');
  const [currentVersion, setCurrentVersion] = useState('');
  const [updateInfo, setUpdateInfo] = useState<UpdateInfo | null>(null);
  const [errorRequest, setErrorRequest] = useState<ErrorDialogRequest | null>(null);
  const [errorDialogLoaded, setErrorDialogLoaded] = useState(false);
  const [newProjectOpen, setNewProjectOpen] = useState(false);
  const [newProjectName, setNewProjectName] = useState('');
  const [onboardingForced, setOnboardingForced] = useState(false);

  const openNewProjectDialog = useCallback(() => {
    setNewProjectName(defaultProjectName());
    setNewProjectOpen(true);
  }, []);

  const openSettings = useCallback((category?: SettingsCategory) => {
    dispatchWindowEvent(shellEvents.closeShortcutHelp);
    setSettingsCategory(category ?? 'general');
    setSettingsLoaded(true);
    setSettingsOpen(true);
  }, []);

  const showUpdate = useCallback((latest: string, current: string, info: UpdateInfo | null) => {
    setLatestVersion(latest);
    setCurrentVersion(current);
    setUpdateInfo(info);
    setUpdateDialogLoaded(true);
    setUpdateDialogOpen(true);
  }, []);

  // The open project is loaded and saved from here on, before the canvas's code arrives.
  useEffect(() => void projectSession(), []);
  // 0. the settings dialog, closed, once the first screen is drawn
  useEffect(() => {
    const timer = setTimeout(() => {
      setSettingsLoaded(true);
      void loadCanvasArea();
      void import('../tools').then((tools) => tools.prefetchFigureModels());
    }, settingsPreloadMs);
    return () => clearTimeout(timer);
  }, []);
  // 1. new-project requests
  useEffect(() => onWindowEvent(shellEvents.createProject, openNewProjectDialog), [openNewProjectDialog]);
  // 2. theme class
  useEffect(() => {
    document.documentElement.classList.toggle('dark', theme === 'dark');
  }, [theme]);
  // 3. no web-view context menu: components draw their own
  useEffect(() => {
    const prevent = (event: Event) => event.preventDefault();
    document.addEventListener('contextmenu', prevent);
    return () => document.removeEventListener('contextmenu', prevent);
  }, []);
  // 4. balance once settings are restored and the platform's keys are read from the keyring
  useEffect(() => {
    if (settings.isHydrated) void settingsKeysReady().then(() => useBalanceStore.getState().refreshBalance());
  }, [settings.isHydrated]);
  // 5. chat-model catalogue when the platform key changes
  const platformKeys = settings.apiKeys.quorin;
  const platformActiveKey = settings.activeApiKeyId.quorin;
  useEffect(() => {
    if (settings.isHydrated) void useChatModelCatalogStore.getState().refresh('api-key-change');
  }, [settings.isHydrated, platformKeys, platformActiveKey]);
  // 6. and every hour
  useEffect(() => {
    if (!settings.isHydrated) return;
    const timer = setInterval(() => void useChatModelCatalogStore.getState().refresh('interval'), catalogRefreshMs);
    return () => clearInterval(timer);
  }, [settings.isHydrated]);
  // 7. radius and tone presets
  useEffect(() => {
    document.documentElement.setAttribute('data-ui-radius', settings.uiRadiusPreset || 'default');
    document.documentElement.setAttribute('data-theme-tone', settings.themeTonePreset || 'neutral');
  }, [settings.uiRadiusPreset, settings.themeTonePreset]);
  // 8. platform
  useEffect(() => {
    document.documentElement.setAttribute('data-platform', isMacPlatform() ? 'macos' : 'default');
  }, []);
  // 9. accent tokens
  useEffect(() => applyAccent(document.documentElement, settings.accentColor), [settings.accentColor]);
  // 10. project list, then the start-up maintenance; the prompt designer each project stored is restored as it opens
  useEffect(() => {
    void useProjectStore
      .getState()
      .hydrate()
      .then(loadStartupMaintenance)
      .then((maintenance) => maintenance.runStartupMaintenance())
      .catch(ignore('maintenance is best effort'));
  }, []);
  useEffect(() => followProjectDesigner(), []);
  // 11. error dialog requests: each replaces the one shown
  useEffect(
    () =>
      subscribeErrorDialog((request) => {
        setErrorDialogLoaded(true);
        setErrorRequest(request);
      }),
    [],
  );
  // 12. Ctrl+N / Cmd+N
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && event.key === 'n') {
        event.preventDefault();
        openNewProjectDialog();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [openNewProjectDialog]);
  // 13. settings-open requests
  useEffect(() => onOpenSettingsDialog((request) => openSettings(request.category)), [openSettings]);
  // 14. settings close requests
  useEffect(() => onWindowEvent(shellEvents.closeSettingsDialog, () => setSettingsOpen(false)), []);
  // 15. ready handshake
  useEffect(() => startReadyHandshake(notifyFrontendReady), []);
  // 16. launch update check
  const { autoCheckAppUpdateOnLaunch, enableUpdateDialog } = settings;
  useEffect(() => {
    if (!projectsHydrated || !autoCheckAppUpdateOnLaunch) return;
    let cancelled = false;
    void checkForAppUpdate().then((result) => {
      if (cancelled || !promptsAtLaunch(result, useSettingsStore.getState().enableUpdateDialog)) return;
      showUpdate(result.latestVersion ?? '', result.currentVersion ?? '', result.updateInfo ?? null);
    });
    return () => {
      cancelled = true;
    };
  }, [projectsHydrated, autoCheckAppUpdateOnLaunch, showUpdate]);

  const manualUpdateCheck = useCallback(async (): Promise<ManualCheckAnswer> => {
    const result = await checkForAppUpdate();
    if (promptsOnManualCheck(result, useSettingsStore.getState().enableUpdateDialog)) {
      showUpdate(result.latestVersion ?? '', result.currentVersion ?? '', result.updateInfo ?? null);
    } else if (result.hasUpdate) {
      setLatestVersion(result.latestVersion ?? '');
      setCurrentVersion(result.currentVersion ?? '');
      setUpdateInfo(result.updateInfo ?? null);
    }
    return manualCheckAnswer(result);
  }, [showUpdate]);

  const applyUpdateIgnoreRule = useCallback(
    (rule: UpdateIgnoreRule) => {
      if (rule === 'forever-all') useSettingsStore.getState().setEnableUpdateDialog(false);
      else if (latestVersion) suppressUpdateVersion(latestVersion, rule === 'today-version' ? 'today' : 'forever');
    },
    [latestVersion],
  );

  const projectOpen = currentProjectId !== null;
  const onboardingShown = onboardingForced || (settings.isHydrated && !settings.onboardingCompleted);
  const slide = isPanelResizing
    ? 'transition-transform duration-[var(--duration-slow)] transition-smooth'
    : 'transition-[left,margin,width] duration-[var(--duration-slow)] transition-smooth';

  return (
    <div className="m-0 flex h-full w-full flex-col bg-bg p-0">
      <TooltipLayer />
      <TitleBar showBack={projectOpen} onBack={() => void useProjectStore.getState().closeProject()} />
      <main className="relative flex-1">
        {!projectOpen ? <ThemeQuickControls onOpenSettings={() => openSettings('general')} /> : null}
        {projectOpen ? (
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
        ) : (
          <HomeScreen />
        )}
      </main>
      {settingsLoaded ? (
        <Suspense fallback={null}>
          <SettingsDialog
            isOpen={settingsOpen}
            onClose={() => setSettingsOpen(false)}
            initialCategory={settingsCategory}
            onCheckUpdate={manualUpdateCheck}
          />
        </Suspense>
      ) : null}
      {updateDialogLoaded ? (
        <Suspense fallback={null}>
          <UpdateAvailableDialog
            isOpen={updateDialogOpen}
            onClose={() => setUpdateDialogOpen(false)}
            latestVersion={latestVersion}
            currentVersion={currentVersion}
            updateInfo={updateInfo}
            onApplyIgnore={applyUpdateIgnoreRule}
          />
        </Suspense>
      ) : null}
      {errorDialogLoaded ? (
        <Suspense fallback={null}>
          <GlobalErrorDialog request={errorRequest} onClose={() => setErrorRequest(null)} />
        </Suspense>
      ) : null}
      <ProjectNameDialog
        isOpen={newProjectOpen}
        title={t('project.newProjectTitle')}
        defaultValue={newProjectName}
        onClose={() => setNewProjectOpen(false)}
        onConfirm={(name) => void useProjectStore.getState().createProject(name)}
      />
      {!projectOpen ? (
        <ProjectListDialog isOpen={showMyProjects} onClose={() => useProjectStore.getState().setShowMyProjects(false)} />
      ) : null}
      {projectOpen ? <NavigationRail onOpenSettings={() => openSettings('general')} /> : null}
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
