// The navigation rail (while a project is open): opens the side panels between
// itself and the canvas, the project list, new projects, settings, the theme
// and the shortcut help; it keeps the layout store's widths up to date.
import {
  Bot,
  ChevronsLeft,
  ChevronsRight,
  Database,
  FolderOpen,
  Globe,
  History,
  Images,
  Keyboard,
  BarChart3,
  Moon,
  Plus,
  Settings,
  Sun,
} from 'lucide-react';
import { lazy, Suspense, useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

import { ProjectListDialog } from '../zezaze';

import { dispatchWindowEvent, onWindowEvent, shellEvents } from '../shell/app/windowEvents';
import { railWidthCollapsed, railWidthExpanded, useLayoutStore } from '../shell/layout/layoutStore';
import {
  AssetLibraryPanel,
  ConsumptionStatsPanel,
  GenerationHistoryPanel,
  useGenerationHistoryStore,
  useMyAssetsStore,
} from '../library';
import { StoragePage } from '../storage';
import { useThemeStore } from '../shell/theme/themeStore';
import { installTypingRest } from '../shell/theme/typingRest';
import { cx } from '../shell/ui';
import { WebNavigationPanel } from '../shell/webnav/WebNavigationPanel';
import { PanelResizeHandle } from '../shell/rail/PanelResizeHandle';
import { canvasOffset, isPanelId, railEntries, type PanelId } from '../shell/rail/railEntries';

/** How long a closing panel stays mounted while it fades out. */
const panelCloseMs = 300;

const entryIcon: Record<PanelId, typeof Globe> = {
  myProjects: FolderOpen,
  myAssets: Images,
  generationHistory: History,
  zezazeAgent: Bot,
  webNavigation: Globe,
  usageStats: BarChart3,
  storage: Database,
};

function activate(id: PanelId) {
  if (id === 'myAssets') useMyAssetsStore.getState().openPanel();
  if (id === 'generationHistory') useGenerationHistoryStore.getState().openPanel();
}
function deactivate(id: PanelId) {
  if (id === 'myAssets') useMyAssetsStore.getState().closePanel();
  if (id === 'generationHistory') useGenerationHistoryStore.getState().closePanel();
}

// The agent's runtime is large and the home screen never needs it: it loads with its panel.
const AgentPanel = lazy(() => import('../agent').then((m) => ({ default: m.AgentPanel })));

function PanelContent({ id, onClose }: { id: PanelId; onClose: () => void }): ReactNode {
  switch (id) {
    case 'myAssets':
      return <AssetLibraryPanel onClose={onClose} />;
    case 'generationHistory':
      return <GenerationHistoryPanel onClose={onClose} />;
    case 'zezazeAgent':
      return (
        <Suspense fallback={null}>
          <AgentPanel onClose={onClose} />
        </Suspense>
      );
    case 'webNavigation':
      return <WebNavigationPanel onClose={onClose} />;
    case 'usageStats':
      return (
        <div className="h-full overflow-y-auto ui-scrollbar">
          <ConsumptionStatsPanel onClose={onClose} />
        </div>
      );
    case 'storage':
      return (
        <div className="h-full overflow-y-auto ui-scrollbar">
          <StoragePage onClose={onClose} />
        </div>
      );
    case 'myProjects':
      return null;
    default: {
      const unreachable: never = id;
      return unreachable;
    }
  }
}

// Longer labels (English ones) take a second line rather than being cut off.
const railLabelClass = 'line-clamp-2 text-left text-[length:var(--text-sm)] leading-tight';

export function NavigationRail({ onOpenSettings }: { onOpenSettings: () => void }) {
  const { t } = useTranslation();
  const theme = useThemeStore((s) => s.theme);
  const toggleTheme = useThemeStore((s) => s.toggleTheme);
  const panelWidth = useLayoutStore((s) => s.panelWidth);
  const isPanelResizing = useLayoutStore((s) => s.isPanelResizing);
  const [active, setActive] = useState<PanelId | null>(null);
  const [shown, setShown] = useState<PanelId | null>(null);
  const [expanded, setExpanded] = useState(false);
  const [mounted, setMounted] = useState(false);
  const [visible, setVisible] = useState(false);
  const railWidth = expanded ? railWidthExpanded : railWidthCollapsed;

  const activeRef = useRef<PanelId | null>(null);
  const switchTo = (id: PanelId | null) => {
    const current = activeRef.current;
    if (current === id) return;
    if (current) deactivate(current);
    if (id) activate(id);
    activeRef.current = id;
    setActive(id);
  };
  const clickEntry = (id: PanelId) => switchTo(active === id ? null : id);
  const closePanel = () => switchTo(null);
  const switchToRef = useRef(switchTo);
  switchToRef.current = switchTo;

  useEffect(installTypingRest, []);

  useEffect(
    () =>
      onWindowEvent<{ panelId?: unknown }>(shellEvents.openSidebarPanel, (detail) => {
        switchToRef.current(isPanelId(detail?.panelId) ? detail.panelId : 'zezazeAgent');
        setExpanded(true);
      }),
    [],
  );

  // Opening mounts the panel invisible and shows it on the next frame; closing hides it at once and unmounts later.
  const panelActive = active !== null && active !== 'myProjects';
  useEffect(() => {
    if (panelActive) {
      setShown(active);
      if (!mounted) {
        setMounted(true);
        const frame = requestAnimationFrame(() => setVisible(true));
        return () => cancelAnimationFrame(frame);
      }
      setVisible(true);
      return;
    }
    setVisible(false);
    const timer = setTimeout(() => setMounted(false), panelCloseMs);
    return () => clearTimeout(timer);
  }, [active, panelActive]);

  useEffect(() => {
    const layout = useLayoutStore.getState();
    layout.setSidebarWidth(railWidth);
    layout.setZezazeOffset(canvasOffset(railWidth, panelWidth, active, visible));
  }, [railWidth, panelWidth, active, visible]);

  useEffect(
    () => () => {
      const layout = useLayoutStore.getState();
      layout.setSidebarWidth(railWidthCollapsed);
      layout.setZezazeOffset(railWidthCollapsed);
    },
    [],
  );

  const button = (key: string, label: string, icon: ReactNode, onClick: () => void, isActive = false, tooltip?: string) => (
    <button
      key={key}
      type="button"
      onClick={onClick}
      data-tooltip={expanded ? undefined : (tooltip ?? label)}
      aria-label={label}
      aria-pressed={isActive || undefined}
      data-testid={`rail-${key}`}
      className={cx(
        'relative flex h-10 w-full items-center gap-2.5 rounded-[var(--ui-radius-lg)] px-2.5 text-[var(--text-secondary)] transition-all duration-[var(--duration-normal)]',
        isActive
          ? 'bg-[linear-gradient(135deg,rgb(var(--accent-rgb)/0.28),rgb(var(--accent-rgb)/0.12))] text-[var(--text)] shadow-[var(--glow-sm)]'
          : 'hover:bg-[var(--bg-tertiary)]',
      )}
    >
      {isActive ? <span className="absolute left-0 top-2 bottom-2 w-1 rounded-full bg-[var(--accent-primary)]" /> : null}
      <span className="flex w-5 shrink-0 justify-center">{icon}</span>
      {expanded ? <span className={railLabelClass}>{label}</span> : null}
    </button>
  );

  const entries = (group: 1 | 2) =>
    railEntries
      .filter((e) => e.group === group)
      .map((e) => {
        const Icon = entryIcon[e.id];
        return button(e.id, t(e.labelKey), <Icon size={18} />, () => clickEntry(e.id), active === e.id);
      });

  return (
    <>
      <nav
        className="fixed left-0 top-11 z-rail flex h-[calc(100vh-45px)] flex-col gap-1 border-r border-[var(--border-soft)] bg-[linear-gradient(180deg,var(--surface),var(--surface-secondary))] p-1.5 transition-[width] duration-[var(--duration-slow)]"
        style={{ width: railWidth }}
        data-testid="navigation-rail"
      >
        <button
          type="button"
          onClick={() => dispatchWindowEvent(shellEvents.createProject)}
          data-tooltip={expanded ? undefined : `${t('project.create')} (Ctrl+N)`}
          aria-label={t('project.create')}
          data-testid="rail-new-project"
          className="flex h-10 w-full items-center gap-2.5 rounded-[var(--ui-radius-lg)] bg-[linear-gradient(135deg,var(--accent-primary),var(--accent-secondary),var(--accent-tertiary))] px-2.5 text-white shadow-[var(--glow-sm)]"
        >
          <span className="flex w-5 shrink-0 justify-center">
            <Plus size={18} />
          </span>
          {expanded ? <span className={railLabelClass}>{t('project.create')}</span> : null}
        </button>
        <hr className="my-1 border-[var(--border-soft)]" />
        {entries(1)}
        <hr className="my-1 border-[var(--border-soft)]" />
        {entries(2)}
        <div className="mt-auto flex flex-col gap-1">
          {button(
            'expand',
            t(expanded ? 'sidebar.collapse' : 'sidebar.expand'),
            // The pulse sits on an HTML box, not on the icon's svg: the compositor then runs it without the main thread.
            <span className="sidebar-hint-pulse flex">{expanded ? <ChevronsLeft size={18} /> : <ChevronsRight size={18} />}</span>,
            () => setExpanded((e) => !e),
          )}
          {button('settings', t('settings.title'), <Settings size={18} />, onOpenSettings)}
          {button('theme', t(theme === 'dark' ? 'theme.light' : 'theme.dark'), theme === 'dark' ? <Sun size={18} /> : <Moon size={18} />, toggleTheme)}
          {button(
            'shortcuts',
            t('zezaze.shortcuts.sidebarLabel'),
            <Keyboard size={18} />,
            () => dispatchWindowEvent(shellEvents.openShortcutHelp),
            false,
            t('zezaze.shortcuts.buttonTitle'),
          )}
        </div>
      </nav>
      {mounted && shown && shown !== 'myProjects' ? (
        <div
          className={cx(
            'fixed top-11 z-side-panel h-[calc(100vh-45px)] py-2 pr-3 pl-2 origin-left',
            isPanelResizing
              ? 'transition-[left,opacity,transform] duration-[var(--duration-slow)]'
              : 'transition-all duration-[var(--duration-slow)]',
            visible ? 'opacity-100 translate-x-0 scale-x-100' : 'pointer-events-none opacity-0 -translate-x-3 scale-x-[0.98]',
          )}
          style={{ left: railWidth, width: visible ? panelWidth : 0 }}
          data-testid="side-panel"
          data-panel={shown}
        >
          <div className="relative h-full min-w-[260px]">
            <PanelContent id={shown} onClose={closePanel} />
            <PanelResizeHandle railWidth={railWidth} visible={visible} />
          </div>
        </div>
      ) : null}
      <ProjectListDialog isOpen={active === 'myProjects'} onClose={closePanel} />
    </>
  );
}
