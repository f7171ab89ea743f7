// The full-window 3D director editor of one director node: top bar (gizmo
// mode, undo and redo, picture ratio, export, back), scene panel, 3D view and
// the right panel's tabs. Loaded on first use; every change goes straight
// into the node, out of the canvas's own undo history.
import { memo, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useStore } from 'zustand';

import { cx, OverlayPortal } from '../../shell/ui';
import { useThemeStore } from '../../shell/theme/themeStore';
import { addDerivedExportNode, addEdge, closeEditor, readNodeData, subscribeCanvasNodeData, useCanvasNodeField, writeNodeData } from './canvasAccess';
import { completePoses, createEditorSession, type EditorSession, type PanelTab, type TransformMode } from './editorSession';
import { cropPicture } from './pictures';
import { BoneControlPanel, PoseTab, SavePresetDialog } from './PosePanels';
import { PropertyPanel } from './PropertyPanel';
import type { EditorView, ViewTheme } from './render/editorView';
import { ScenePanel } from './ScenePanel';
import { exportRatios, isFigure, isQuaternion, isVec3, ratioRect, readActors, type ExportRatio } from './scene';
import { prepareDirector3dImage } from '../../generation';
import './director3d.css';

const modes: readonly { mode: TransformMode; key: string; labelKey: string }[] = [
  { mode: 'translate', key: 'W', labelKey: 'zezaze.director3d.position' },
  { mode: 'rotate', key: 'E', labelKey: 'zezaze.director3d.rotation' },
  { mode: 'scale', key: 'R', labelKey: 'zezaze.director3d.scale' },
];

const isTyping = (target: EventTarget | null) =>
  target instanceof HTMLElement && (target.tagName === 'INPUT' || target.tagName === 'TEXTAREA' || target.tagName === 'SELECT' || target.isContentEditable);

function viewTheme(): ViewTheme {
  const style = getComputedStyle(document.documentElement);
  const read = (name: string, fallback: string) => style.getPropertyValue(name).trim() || fallback;
  return { background: read('--bg', '#141414'), cellColor: read('--border', '#333333'), sectionColor: read('--text-muted', '#888888') };
}

function RatioFrame({ ratio, width, height }: { ratio: ExportRatio; width: number; height: number }) {
  if (width < 1 || height < 1) return null;
  const rect = ratioRect(width, height, ratio);
  return (
    <div className="director3d-frame" style={{ left: rect.x, top: rect.y, width: rect.width, height: rect.height }} data-testid="director3d-ratio-frame">
      <span className="director3d-frame__label">{ratio}</span>
    </div>
  );
}

function useKeyboard(session: EditorSession, close: () => void) {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (isTyping(event.target) || isTyping(document.activeElement) || session.getState().savePresetOpen) return;
      const s = session.getState();
      const key = event.key.toLowerCase();
      const command = event.ctrlKey || event.metaKey;
      const consume = () => {
        event.preventDefault();
        event.stopPropagation();
      };
      if (command && key === 'z' && !event.shiftKey) {
        consume();
        s.undo();
      } else if (command && (key === 'y' || (key === 'z' && event.shiftKey))) {
        consume();
        s.redo();
      } else if (command) {
        return;
      } else if (key === 'w' || key === 'e' || key === 'r') {
        consume();
        s.setMode(key === 'w' ? 'translate' : key === 'e' ? 'rotate' : 'scale');
      } else if (key === 'delete' || key === 'backspace') {
        if (s.selectedId) {
          consume();
          s.deleteActor(s.selectedId);
        }
      } else if (key === 'escape') {
        consume();
        close();
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [session, close]);
}

export default function Director3dEditorOverlay({ nodeId }: { nodeId: string }) {
  const node = useMemo(() => ({ read: () => readNodeData(nodeId), write: (patch: Record<string, unknown>) => writeNodeData(nodeId, patch) }), [nodeId]);
  const session = useMemo(() => createEditorSession(node), [node]);
  useEffect(() => completePoses(node), [node]);
  useEffect(() => {
    document.documentElement.dataset.director3dEditor = '';
    return () => {
      delete document.documentElement.dataset.director3dEditor;
    };
  }, []);
  // Only the actors render the editor again: a camera write (every 100 ms while orbiting) goes to the view alone.
  const storedActors = useCanvasNodeField(nodeId, 'actors');
  const actors = useMemo(() => readActors({ actors: storedActors }), [storedActors]);
  const state = useStore(session);
  const selected = actors.find((a) => a.id === state.selectedId);
  const theme = useThemeStore((s) => s.theme);
  const viewBox = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const [size, setSize] = useState({ width: 0, height: 0 });
  const [viewReady, setViewReady] = useState(false);

  // The 3D view, made once per opening.
  useEffect(() => {
    const container = viewBox.current;
    if (!container) return;
    let live = true;
    let made: EditorView | null = null;
    void import('./render/editorView')
      .then(({ createEditorView }) =>
        createEditorView(container, viewTheme(), {
          select: (id) => session.getState().select(id),
          transformStart: () => session.getState().beginTransaction(),
          transform: (id, position, rotation, scale) => session.getState().transformActor(id, position, rotation, scale),
          transformEnd: () => session.getState().commitTransaction(),
          camera: (cameraPosition, cameraQuaternion, cameraFov) => node.write({ cameraPosition, cameraQuaternion, cameraFov }),
        }),
      )
      .then((created) => {
        if (!live) return created.dispose();
        made = created;
        view.current = created;
        setViewReady(true);
      })
      .catch((error: unknown) => console.error('[Director3d] the 3D view could not start:', error));
    const observer = new ResizeObserver(() => setSize({ width: container.clientWidth, height: container.clientHeight }));
    observer.observe(container);
    return () => {
      live = false;
      observer.disconnect();
      made?.dispose();
      view.current = null;
    };
  }, [session, node]);

  useEffect(() => {
    view.current?.update({ actors, selectedId: state.selectedId, mode: state.mode, uniformScale: state.uniformScale });
  }, [viewReady, actors, state.selectedId, state.mode, state.uniformScale]);

  useEffect(() => {
    if (!viewReady) return;
    // A stored camera that is not whole leaves the view's camera as it is.
    const apply = (data: Record<string, unknown> | undefined) => {
      const { cameraPosition: position, cameraQuaternion: quaternion, cameraFov: fov } = data ?? {};
      view.current?.applyCamera(isVec3(position) ? position : undefined, isQuaternion(quaternion) ? quaternion : undefined, typeof fov === 'number' ? fov : undefined);
    };
    apply(readNodeData(nodeId));
    return subscribeCanvasNodeData(nodeId, apply);
  }, [viewReady, nodeId]);

  useEffect(() => {
    if (viewReady) view.current?.setTheme(viewTheme());
  }, [viewReady, theme]);

  const close = useMemo(
    () => () => {
      session.getState().commitTransaction();
      const picture = view.current?.capture(false);
      // A lost context or an undrawn view reads back blank: the last good picture stays.
      if (picture && !picture.blank) node.write({ previewSnapshot: picture.dataUrl });
      closeEditor();
    },
    [session, node],
  );
  useKeyboard(session, close);

  const exportFrame = useMemo(
    () => () =>
      void (async () => {
        try {
          const { ratio } = session.getState();
          const picture = view.current?.capture(true);
          if (!picture) throw new Error('no canvas element');
          const cropped = await cropPicture(picture.dataUrl, ratioRect(picture.width, picture.height, ratio));
          const stored = await prepareDirector3dImage(cropped, 512);
          const id = addDerivedExportNode(nodeId, stored.imageUrl, ratio, stored.previewImageUrl, { resultKind: 'generic' });
          if (id) addEdge(nodeId, id);
          closeEditor();
        } catch (error) {
          console.error('Failed to export frame:', error);
        }
      })(),
    [session, nodeId],
  );

  const figureSelected = !!selected && isFigure(selected.shape);
  const tab: PanelTab = figureSelected ? state.tab : 'character';

  // It covers the window below the title bar, the navigation rail and any open panel included; dialogs it opens
  // lie above it.
  return (
    <OverlayPortal layer="dialog">
      <div className="director3d-editor" data-testid="director3d-editor">
        <TopBar session={session} onExport={exportFrame} onClose={close} />
        <div className="director3d-body">
          <ScenePanel session={session} actors={actors} />
          <div className="director3d-view" ref={viewBox} data-testid="director3d-view">
            <RatioFrame ratio={state.ratio} width={size.width} height={size.height} />
            <CameraHints />
          </div>
          <aside className="director3d-right">
            <PanelTabs session={session} tab={tab} figureTabs={figureSelected || !selected} />
            <div className="director3d-right__body">
              {tab === 'character' ? <PropertyPanel session={session} actor={selected} /> : null}
              {tab === 'pose' ? selected ? <PoseTab session={session} actor={selected} /> : <Unselected /> : null}
              {tab === 'joint' ? selected ? <BoneControlPanel session={session} actor={selected} /> : <Unselected /> : null}
            </div>
          </aside>
        </div>
        <SavePresetDialog session={session} />
      </div>
    </OverlayPortal>
  );
}

/** The top bar; it renders again only for its own state, not for every move of an actor. */
const TopBar = memo(function TopBar({ session, onExport, onClose }: { session: EditorSession; onExport: () => void; onClose: () => void }) {
  const { t } = useTranslation();
  const mode = useStore(session, (s) => s.mode);
  const chosenRatio = useStore(session, (s) => s.ratio);
  const canUndo = useStore(session, (s) => s.history.past.length > 0);
  const canRedo = useStore(session, (s) => s.history.future.length > 0);
  return (
    <div className="director3d-topbar">
      <div className="director3d-group">
        {modes.map((m) => (
          <button
            key={m.mode}
            type="button"
            className={cx('director3d-tab', mode === m.mode && 'is-selected')}
            title={`${t(m.labelKey)} (${m.key})`}
            onClick={() => session.getState().setMode(m.mode)}
            data-testid={`director3d-mode-${m.mode}`}
          >
            {t(m.labelKey)} <kbd>{m.key}</kbd>
          </button>
        ))}
      </div>
      <div className="director3d-group">
        <button type="button" className="director3d-button" disabled={!canUndo} onClick={() => session.getState().undo()} data-testid="director3d-undo">
          {t('zezaze.director3d.undo')}
        </button>
        <button type="button" className="director3d-button" disabled={!canRedo} onClick={() => session.getState().redo()} data-testid="director3d-redo">
          {t('zezaze.director3d.redo')}
        </button>
      </div>
      <div className="director3d-group">
        <span className="director3d-muted">{t('zezaze.director3d.frameRatio')}</span>
        {exportRatios.map((ratio) => (
          <button key={ratio} type="button" className={cx('director3d-chip', chosenRatio === ratio && 'is-selected')} onClick={() => session.getState().setRatio(ratio)} data-testid={`director3d-ratio-${ratio}`}>
            {ratio}
          </button>
        ))}
      </div>
      <div className="director3d-group ml-auto">
        <button type="button" className="director3d-button is-primary" onClick={onExport} data-testid="director3d-export">
          {t('zezaze.director3d.exportFrame')}
        </button>
        <button type="button" className="director3d-button" title={t('zezaze.director3d.closeEditor')} onClick={onClose} data-testid="director3d-back">
          {t('zezaze.director3d.backToZezaze')}
        </button>
      </div>
    </div>
  );
});

const PanelTabs = memo(function PanelTabs({ session, tab, figureTabs }: { session: EditorSession; tab: PanelTab; figureTabs: boolean }) {
  const { t } = useTranslation();
  const tabs: readonly { tab: PanelTab; labelKey: string }[] = [
    { tab: 'character', labelKey: 'zezaze.director3d.character' },
    ...(figureTabs
      ? [
          { tab: 'pose' as const, labelKey: 'zezaze.director3d.pose.title' },
          { tab: 'joint' as const, labelKey: 'zezaze.director3d.joint.title' },
        ]
      : []),
  ];
  return (
    <div className="director3d-tabs">
      {tabs.map((entry) => (
        <button key={entry.tab} type="button" className={cx('director3d-tab', tab === entry.tab && 'is-selected')} onClick={() => session.getState().setTab(entry.tab)} data-testid={`director3d-tab-${entry.tab}`}>
          {t(entry.labelKey)}
        </button>
      ))}
    </div>
  );
});

const CameraHints = memo(function CameraHints() {
  const { t } = useTranslation();
  return (
    <div className="director3d-hints">
      {(['rotate', 'pan', 'zoom'] as const).map((hint) => (
        <div key={hint}>
          <kbd>{t(`zezaze.director3d.cameraHints.${hint}Label`)}</kbd> {t(`zezaze.director3d.cameraHints.${hint}Desc`)}
        </div>
      ))}
    </div>
  );
});

function Unselected() {
  const { t } = useTranslation();
  return <div className="director3d-muted director3d-empty">{t('zezaze.director3d.selectCharacter')}</div>;
}
