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
import { lazy, Suspense, useEffect, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

import { ProjectListDialog } from '../zezaze';

import { dispatchWindowEvent, shellEvents } from '../shell/app/windowEvents';
import { railWidthCollapsed, railWidthExpanded, useLayoutStore } from '../shell/layout/layoutStore';
import { AssetLibraryPanel, ConsumptionStatsPanel, GenerationHistoryPanel } from '../library';
import { StoragePage } from '../storage';
import { useThemeStore } from '../shell/theme/themeStore';
import { installTypingRest } from '../shell/theme/typingRest';
import { cx } from '../shell/ui';
import { WebNavigationPanel } from '../shell/webnav/WebNavigationPanel';
import { PanelResizeHandle } from '../shell/rail/PanelResizeHandle';
import { railEntries, type PanelId } from '../shell/rail/railEntries';
import { RailButton, railLabelClass } from './RailButton';
import { useActivePanel, useSidePanelPresence } from './useRailPanels';

const entryIcon: Record<PanelId, typeof Globe> = {
  myProjects: FolderOpen,
  myAssets: Images,
  generationHistory: History,
  zezazeAgent: Bot,
  webNavigation: Globe,
  usageStats: BarChart3,
  storage: Database,
};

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

export function NavigationRail({ onOpenSettings }: { onOpenSettings: () => void }) {
  const { t } = useTranslation();
  const theme = useThemeStore((s) => s.theme);
  const toggleTheme = useThemeStore((s) => s.toggleTheme);
  const panelWidth = useLayoutStore((s) => s.panelWidth);
  const isPanelResizing = useLayoutStore((s) => s.isPanelResizing);
  const [expanded, setExpanded] = useState(false);
  const railWidth = expanded ? railWidthExpanded : railWidthCollapsed;
  const { active, clickEntry, closePanel } = useActivePanel(() => setExpanded(true));
  const { shown, visible } = useSidePanelPresence(active, railWidth, panelWidth);

  useEffect(installTypingRest, []);

  const entries = (group: 1 | 2) =>
    railEntries
      .filter((e) => e.group === group)
      .map((e) => {
        const Icon = entryIcon[e.id];
        return (
          <RailButton
            key={e.id}
            id={e.id}
            label={t(e.labelKey)}
            icon={<Icon size={18} />}
            onClick={() => clickEntry(e.id)}
            expanded={expanded}
            isActive={active === e.id}
          />
        );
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
          <RailButton
            id="expand"
            label={t(expanded ? 'sidebar.collapse' : 'sidebar.expand')}
            // The pulse sits on an HTML box, not on the icon's svg: the compositor then runs it without the main thread.
            icon={<span className="sidebar-hint-pulse flex">{expanded ? <ChevronsLeft size={18} /> : <ChevronsRight size={18} />}</span>}
            onClick={() => setExpanded((e) => !e)}
            expanded={expanded}
          />
          <RailButton id="settings" label={t('settings.title')} icon={<Settings size={18} />} onClick={onOpenSettings} expanded={expanded} />
          <RailButton
            id="theme"
            label={t(theme === 'dark' ? 'theme.light' : 'theme.dark')}
            icon={theme === 'dark' ? <Sun size={18} /> : <Moon size={18} />}
            onClick={toggleTheme}
            expanded={expanded}
          />
          <RailButton
            id="shortcuts"
            label={t('zezaze.shortcuts.sidebarLabel')}
            icon={<Keyboard size={18} />}
            onClick={() => dispatchWindowEvent(shellEvents.openShortcutHelp)}
            expanded={expanded}
            tooltip={t('zezaze.shortcuts.buttonTitle')}
          />
        </div>
      </nav>
      {shown ? (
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
