// The project store: the project list, the trash, and the open project's
// document, which the save engine stores. Opening or creating another project
// first saves the open one, as closing does, so no edit is lost on a switch.
import { create, type StoreApi } from 'zustand';

import { registerBeforeClose } from '../../shell/app/beforeClose';
import {
  assetCommands,
  projectCommands,
  type DeletedProjectSummary,
  type ProjectBackupSummary,
  type ProjectSummary,
} from '../../shell/host';
import { persistImageLocally, prepareMediaSource, warmAssetCache } from '../../media';
import { useImageViewerStore } from '../overlays/imageViewer';
import { traitsOf } from '../model/catalogue';
import { collectAssetIds } from '../model/mediaFields';
import { isRecord, type Viewport, type ZezazeEdge, type ZezazeNode } from '../model/types';
import { parseProjectRecord } from '../save/record';
import {
  cancelViewportPersist,
  persistProjectNow,
  persistProjectWhileLeaving,
  queueProjectPersist,
  queueViewportPersist,
  rememberStoredDesigner,
  whenProjectSaved,
} from '../save/saveEngine';
import { viewportNow } from '../store/liveViewport';
import { useZezazeStore } from '../store/zezazeStore';
import { zezazeEventBus } from '../zezazeEventBus';
import { canvasProjectId } from './canvasOwner';
import { defaultViewport, emptyHistory, type ProjectDocument, type ProjectHistory } from './document';
import { currentOpenGeneration, nextOpenGeneration } from './openGeneration';
import { ignore, NotInTrashError } from '../../shell/errors';
import { projectStoreProblemOf, type ProjectStoreProblem } from './storeProblem';

/** Backups kept per project; one is taken each time a project opens. */
export const backupsKept = 3;
/** Inline images longer than this stay inline on open (persisting them would stall the page). */
export const maxInlineImageLength = 5_242_880;
/** Remote media of result nodes is fetched this many at a time. */
const remoteMediaGroupSize = 3;
/** Viewport changes smaller than this are not saved. */
const viewportThreshold = 0.001;

export interface ProjectStoreState {
  projects: ProjectSummary[];
  currentProjectId: string | null;
  currentProject: ProjectDocument | null;
  isHydrated: boolean;
  isOpeningProject: boolean;
  openingProjectId: string | null;
  projectOpenRevision: number;
  deletedProjects: DeletedProjectSummary[];
  backups: ProjectBackupSummary[];
  showMyProjects: boolean;
  /** Why the project list could not be loaded; null once it was. */
  listProblem: ProjectStoreProblem | null;
}

export interface ProjectStoreActions {
  hydrate: () => Promise<void>;
  forceHydrate: () => Promise<void>;
  createProject: (name: string) => Promise<string>;
  openProject: (projectId: string) => Promise<void>;
  markProjectZezazeReady: (projectId: string) => void;
  closeProject: () => Promise<void>;
  /** Sends the open project's save at once, in a request that outlives the page, waiting for no timer or earlier save (the page is going away). */
  saveCurrentProjectNow: () => void;
  getCurrentProject: () => ProjectDocument | null;
  saveCurrentProject: (nodes: ZezazeNode[], edges: ZezazeEdge[], viewport?: Viewport, history?: ProjectHistory) => void;
  saveCurrentProjectViewport: (viewport: Viewport) => void;
  cancelPendingViewportPersist: () => void;
  recordProjectApproval: (nodes: ZezazeNode[], edges: ZezazeEdge[], decisionRecord: unknown, receipt: unknown) => Promise<void>;
  recordMainBrainOperationReceipt: (nodes: ZezazeNode[], edges: ZezazeEdge[], receipt: unknown) => Promise<void>;
  renameProject: (projectId: string, name: string) => Promise<void>;
  updateProjectColor: (projectId: string, color: string) => void;
  deleteProject: (projectId: string) => Promise<void>;
  loadDeletedProjects: () => Promise<void>;
  restoreProject: (projectId: string) => Promise<void>;
  permanentlyDeleteProject: (projectId: string) => Promise<void>;
  setShowMyProjects: (flag: boolean) => void;
  loadBackups: (projectId: string) => Promise<void>;
  createBackup: (projectId: string) => Promise<void>;
  restoreBackup: (backupId: string) => Promise<void>;
}

export type ProjectStore = ProjectStoreState & ProjectStoreActions;

export const initialProjectState = (): ProjectStoreState => ({
  projects: [],
  currentProjectId: null,
  currentProject: null,
  isHydrated: false,
  isOpeningProject: false,
  openingProjectId: null,
  projectOpenRevision: 0,
  deletedProjects: [],
  backups: [],
  showMyProjects: false,
  listProblem: null,
});

const newestFirst = (list: ProjectSummary[]) => [...list].sort((a, b) => b.updatedAt - a.updatedAt);

const summaryOf = (p: ProjectSummary | ProjectDocument): ProjectSummary => ({
  id: p.id,
  name: p.name,
  createdAt: p.createdAt,
  updatedAt: p.updatedAt,
  nodeCount: p.nodeCount,
  color: p.color,
});

/** Puts the document's summary in place of the entry with its id; adds nothing when there is none. */
const replaceEntry = (list: ProjectSummary[], doc: ProjectDocument) =>
  newestFirst(list.map((p) => (p.id === doc.id ? summaryOf(doc) : p)));

/** The canvas store's last atomic change, attached to a history that does not carry it yet. */
function withAgentChange(history: ProjectHistory): ProjectHistory {
  const change = useZezazeStore.getState().agentZezazeChange;
  if (!change || history.agentChange === change) return history;
  return { ...history, agentChange: change };
}

const openTest = (s: ProjectStoreState) => !!s.currentProjectId && !!s.currentProject && s.currentProject.id === s.currentProjectId;

/** The asset ids of the nodes' media, in node order, without repeats. */
function assetIdsOf(nodes: readonly ZezazeNode[]): string[] {
  const ids = new Set<string>();
  for (const node of nodes) collectAssetIds(node.data, ids);
  return [...ids];
}

/** Stores the nodes' small inline pictures as local files, while the open that asked is still shown. */
async function persistInlineImages(nodes: readonly ZezazeNode[], stillShown: () => boolean) {
  for (const node of nodes) {
    for (const key of ['imageUrl', 'previewImageUrl']) {
      const value = node.data?.[key];
      if (typeof value !== 'string' || !value.startsWith('data:') || value.length > maxInlineImageLength) continue;
      try {
        const stored = await persistImageLocally(value);
        if (stillShown()) useZezazeStore.getState().updateNodeData(node.id, { [key]: stored });
      } catch {
        // stays inline
      }
    }
  }
}

/** Copies the media the results of jobs still hold at the provider in, while the open that asked is still shown. */
async function localiseRemoteMedia(nodes: readonly ZezazeNode[], stillShown: () => boolean) {
  const remote = (v: unknown): v is string => typeof v === 'string' && (v.startsWith('http://') || v.startsWith('https://'));
  const jobs: (() => Promise<void>)[] = [];
  for (const node of nodes) {
    const traits = traitsOf(node.type);
    // Image results are copied in as they arrive; the results of jobs may still point at the provider.
    if (!traits.result || (traits.media !== 'video' && traits.media !== 'audio')) continue;
    const data = node.data ?? {};
    const single = (key: 'videoUrl' | 'audioUrl', mediaType: 'video' | 'audio') => {
      const url = data[key];
      if (!remote(url)) return;
      jobs.push(async () => {
        const { mediaUrl } = await prepareMediaSource(url, mediaType);
        if (stillShown()) useZezazeStore.getState().updateNodeData(node.id, { [key]: mediaUrl });
      });
    };
    single('videoUrl', 'video');
    single('audioUrl', 'audio');
    if (Array.isArray(data.audioUrls)) {
      data.audioUrls.forEach((url, index) => {
        if (!remote(url)) return;
        jobs.push(async () => {
          const { mediaUrl } = await prepareMediaSource(url, 'audio');
          if (!stillShown()) return;
          const current = useZezazeStore.getState().nodes.find((n) => n.id === node.id)?.data.audioUrls;
          if (!Array.isArray(current) || index >= current.length) return;
          const next = [...current];
          next[index] = mediaUrl;
          useZezazeStore.getState().updateNodeData(node.id, { audioUrls: next });
        });
      });
    }
  }
  for (let i = 0; i < jobs.length; i += remoteMediaGroupSize) {
    await Promise.all(jobs.slice(i, i + remoteMediaGroupSize).map((job) => job().catch(ignore('the reference stays remote'))));
  }
}

async function backUp(projectId: string) {
  await projectCommands.createProjectBackup(projectId);
  await projectCommands.cleanupOldBackups(projectId, backupsKept);
  await projectCommands.listProjectBackups(projectId);
}

async function loadList(): Promise<ProjectSummary[]> {
  const rows = await projectCommands.listProjectSummaries();
  return newestFirst((Array.isArray(rows) ? rows : []).map(summaryOf));
}

type ListActions =
  | 'hydrate'
  | 'forceHydrate'
  | 'renameProject'
  | 'updateProjectColor'
  | 'deleteProject'
  | 'loadDeletedProjects'
  | 'restoreProject'
  | 'permanentlyDeleteProject'
  | 'setShowMyProjects'
  | 'loadBackups'
  | 'createBackup'
  | 'restoreBackup';

/** Stores the graph with new records at once; the document changes only after the host has stored it. */
async function storeRecordsNow(
  set: StoreApi<ProjectStore>['setState'],
  get: StoreApi<ProjectStore>['getState'],
  nodes: ZezazeNode[],
  edges: ZezazeEdge[],
  records: (doc: ProjectDocument) => Partial<ProjectDocument> | undefined,
): Promise<void> {
  const s = get();
  if (!openTest(s)) return;
  const doc = s.currentProject!;
  const added = records(doc);
  if (!added) return;
  const next: ProjectDocument = { ...doc, nodes, edges, nodeCount: nodes.length, updatedAt: Date.now(), ...added };
  await persistProjectNow(next);
  set((st) => ({ currentProject: next, projects: replaceEntry(st.projects, next) }));
}

type SaveActions = 'saveCurrentProject' | 'saveCurrentProjectViewport' | 'cancelPendingViewportPersist' | 'recordProjectApproval' | 'recordMainBrainOperationReceipt';

/** The saves of the open project: its graph, its view, and the records stored with the graph at once. */
function projectSaveActions(set: StoreApi<ProjectStore>['setState'], get: StoreApi<ProjectStore>['getState']): Pick<ProjectStore, SaveActions> {
  return {
    saveCurrentProject: (nodes, edges, viewport, history) => {
      const s = get();
      if (!openTest(s)) return;
      const doc = s.currentProject!;
      const nextViewport = viewport ?? doc.viewport ?? defaultViewport();
      const nextHistory = withAgentChange(history ?? doc.history ?? emptyHistory());
      const unchanged =
        nodes === doc.nodes &&
        edges === doc.edges &&
        nextHistory === doc.history &&
        nodes.length === doc.nodeCount &&
        nextViewport.x === doc.viewport.x &&
        nextViewport.y === doc.viewport.y &&
        nextViewport.zoom === doc.viewport.zoom;
      if (unchanged) return;
      const next: ProjectDocument = {
        ...doc,
        nodes,
        edges,
        viewport: nextViewport,
        history: nextHistory,
        nodeCount: nodes.length,
        updatedAt: Date.now(),
      };
      set((st) => ({ currentProject: next, projects: replaceEntry(st.projects, next) }));
      queueProjectPersist(next);
    },

    saveCurrentProjectViewport: (viewport) => {
      const s = get();
      if (!openTest(s)) return;
      const doc = s.currentProject!;
      const rounded = {
        x: Math.round(viewport.x * 100) / 100,
        y: Math.round(viewport.y * 100) / 100,
        zoom: Math.round(viewport.zoom * 10_000) / 10_000,
      };
      const moved =
        Math.abs(rounded.x - doc.viewport.x) > viewportThreshold ||
        Math.abs(rounded.y - doc.viewport.y) > viewportThreshold ||
        Math.abs(rounded.zoom - doc.viewport.zoom) > viewportThreshold;
      if (!moved) return;
      set({ currentProject: { ...doc, viewport: rounded } });
      queueViewportPersist(doc.id, rounded);
    },

    cancelPendingViewportPersist: () => {
      const id = get().currentProjectId;
      if (id) cancelViewportPersist(id);
    },

    recordProjectApproval: (nodes, edges, decisionRecord, receipt) =>
      storeRecordsNow(set, get, nodes, edges, (doc) => ({
        decisionRecords: [...(doc.decisionRecords ?? []), decisionRecord],
        operationReceipts: [...(doc.operationReceipts ?? []), receipt],
      })),

    recordMainBrainOperationReceipt: (nodes, edges, receipt) =>
      storeRecordsNow(set, get, nodes, edges, (doc) => {
        const operationId = isRecord(receipt) ? receipt.operationId : undefined;
        if ((doc.operationReceipts ?? []).some((r) => isRecord(r) && r.operationId === operationId)) return undefined;
        return { operationReceipts: [...(doc.operationReceipts ?? []), receipt] };
      }),
  };
}

/** The actions on the list of projects, the trash and the backups. */
function projectListActions(set: StoreApi<ProjectStore>['setState'], get: StoreApi<ProjectStore>['getState']): Pick<ProjectStore, ListActions> {
  return {
    hydrate: async () => {
      if (get().isHydrated) return;
      try {
        const projects = await loadList();
        set({ projects, currentProjectId: null, currentProject: null, isHydrated: true, listProblem: null });
      } catch (error) {
        // A list that failed is not an empty one: the home screen says why, before any work.
        set({ isHydrated: true, listProblem: projectStoreProblemOf(error) });
      }
    },

    forceHydrate: async () => {
      try {
        set({ projects: await loadList(), isHydrated: true, listProblem: null });
      } catch (error) {
        // the list stays as it was
        set({ listProblem: projectStoreProblemOf(error) });
      }
    },

    renameProject: async (projectId, name) => {
      const updatedAt = Date.now();
      const s = get();
      set({ projects: newestFirst(s.projects.map((p) => (p.id === projectId ? { ...p, name, updatedAt } : p))) });
      if (openTest(s) && s.currentProjectId === projectId) {
        const next = { ...s.currentProject!, name, updatedAt };
        set({ currentProject: next });
        queueProjectPersist(next, { immediate: true });
      }
      await projectCommands.renameProjectRecord(projectId, name, updatedAt).catch(ignore('unreported: the list keeps the new name'));
    },

    updateProjectColor: (projectId, color) => {
      projectCommands.updateProjectColor(projectId, color).catch(ignore('unreported: the list keeps the new colour'));
      set((s) => ({
        projects: s.projects.map((p) => (p.id === projectId ? { ...p, color } : p)),
        currentProject: s.currentProject && s.currentProject.id === projectId ? { ...s.currentProject, color } : s.currentProject,
      }));
    },

    // A failed move to the trash is reported and leaves the project as it was; it never falls back to deleting for good.
    deleteProject: async (projectId) => {
      await projectCommands.softDeleteProject(projectId);
      set((s) => {
        const wasOpen = s.currentProjectId === projectId;
        const opening = s.openingProjectId === projectId;
        return {
          projects: s.projects.filter((p) => p.id !== projectId),
          ...(wasOpen ? { currentProjectId: null, currentProject: null } : {}),
          ...(opening || wasOpen ? { isOpeningProject: false, openingProjectId: null } : {}),
        };
      });
    },

    loadDeletedProjects: async () => {
      set({ deletedProjects: await projectCommands.listDeletedProjects() });
    },

    restoreProject: async (projectId) => {
      const trashed = get().deletedProjects.find((p) => p.id === projectId);
      await projectCommands.restoreProject(projectId);
      const [, live] = await Promise.all([get().loadDeletedProjects(), loadList()]);
      if (!live.some((p) => p.id === projectId)) throw new NotInTrashError(projectId);
      if (trashed) {
        const entry: ProjectSummary = {
          id: trashed.id,
          name: trashed.name,
          createdAt: trashed.createdAt,
          updatedAt: trashed.updatedAt,
          nodeCount: trashed.nodeCount,
          color: '',
        };
        set((s) => ({ projects: newestFirst([...s.projects.filter((p) => p.id !== projectId), entry]) }));
      }
    },

    permanentlyDeleteProject: async (projectId) => {
      await projectCommands.permanentlyDeleteProject(projectId);
      set((s) => ({ deletedProjects: s.deletedProjects.filter((p) => p.id !== projectId) }));
    },

    setShowMyProjects: (flag) => set({ showMyProjects: flag }),

    loadBackups: async (projectId) => {
      try {
        set({ backups: await projectCommands.listProjectBackups(projectId) });
      } catch {
        // backups fail silently
      }
    },

    createBackup: async (projectId) => {
      try {
        await projectCommands.createProjectBackup(projectId);
        await projectCommands.cleanupOldBackups(projectId, backupsKept);
        set({ backups: await projectCommands.listProjectBackups(projectId) });
      } catch {
        // backups fail silently
      }
    },

    restoreBackup: async (backupId) => {
      try {
        await projectCommands.restoreProjectBackup(backupId);
      } catch {
        // backups fail silently
      }
    },
  };
}

export const useProjectStore = create<ProjectStore>()((set, get) => {
  /** The open project's document with the canvas graph in it, when the canvas holds that project. */
  function finalDocument(): ProjectDocument | null {
    const s = get();
    if (!openTest(s)) return null;
    const doc = s.currentProject!;
    if (canvasProjectId() !== doc.id) return doc;
    const canvas = useZezazeStore.getState();
    return {
      ...doc,
      nodes: canvas.nodes,
      edges: canvas.edges,
      viewport: viewportNow(canvas) ?? doc.viewport ?? defaultViewport(),
      history: withAgentChange(canvas.history ?? doc.history ?? emptyHistory()),
      nodeCount: canvas.nodes.length,
      updatedAt: Date.now(),
    };
  }

  /** Queues the open project's final save at once; answers its id, or null when none is open. */
  function flushOpenProject(): string | null {
    const doc = finalDocument();
    if (!doc) return null;
    queueProjectPersist(doc, { immediate: true });
    set((s) => ({ projects: replaceEntry(s.projects, doc) }));
    return doc.id;
  }

  /** Background work of an open writes only while that open is still the one shown. */
  const stillShown = (generation: number, projectId: string) =>
    currentOpenGeneration() === generation && get().currentProjectId === projectId && canvasProjectId() === projectId;

  return {
    ...initialProjectState(),

    createProject: async (name) => {
      flushOpenProject();
      const id = crypto.randomUUID();
      const now = Date.now();
      const doc: ProjectDocument = {
        id,
        name,
        createdAt: now,
        updatedAt: now,
        nodeCount: 0,
        color: '',
        nodes: [],
        edges: [],
        viewport: defaultViewport(),
        history: emptyHistory(),
      };
      nextOpenGeneration();
      rememberStoredDesigner(id, '');
      set((s) => ({
        projects: [summaryOf(doc), ...s.projects],
        currentProjectId: id,
        currentProject: doc,
        isOpeningProject: false,
        openingProjectId: null,
        projectOpenRevision: s.projectOpenRevision + 1,
      }));
      queueProjectPersist(doc, { immediate: true });
      return id;
    },

    openProject: async (projectId) => {
      flushOpenProject();
      const generation = nextOpenGeneration();
      useImageViewerStore.getState().closeImageViewer();
      set({ isOpeningProject: true, openingProjectId: projectId });
      const stale = () => currentOpenGeneration() !== generation;
      try {
        const record = await projectCommands.getProjectRecord(projectId);
        if (stale()) return;
        if (!record) {
          set({ isOpeningProject: false, openingProjectId: null });
          return;
        }
        const doc = parseProjectRecord(record);
        const assetIds = assetIdsOf(doc.nodes);
        if (assetIds.length > 0) {
          try {
            const resolved = await assetCommands.batchResolveAssetPaths(assetIds, { repairMissing: false });
            warmAssetCache(
              (Array.isArray(resolved) ? resolved : [])
                .filter((r) => r?.found && typeof r.filePath === 'string')
                .map((r) => ({ assetId: r.assetId, filePath: r.filePath as string })),
            );
          } catch {
            // media loads without the warm cache
          }
          if (stale()) return;
        }
        projectCommands.migrateProjectToSchemaV2(projectId).catch(ignore('migrated again at the next open'));
        rememberStoredDesigner(projectId, record.designerJson ?? '');
        if (record.designerJson) zezazeEventBus.publish('project/designer-opened', { designerJson: record.designerJson });
        set((s) => ({
          currentProjectId: doc.id,
          currentProject: doc,
          projectOpenRevision: s.projectOpenRevision + 1,
          projects: replaceEntry(s.projects, doc),
        }));
        void persistInlineImages(doc.nodes, () => stillShown(generation, doc.id)).catch(ignore('tried again at the next open'));
        void localiseRemoteMedia(doc.nodes, () => stillShown(generation, doc.id)).catch(ignore('tried again at the next open'));
        void backUp(doc.id).catch(ignore('a backup is best effort'));
      } catch {
        // unreported: the open is abandoned, the previous view stays
        if (!stale()) set({ isOpeningProject: false, openingProjectId: null });
      }
    },

    markProjectZezazeReady: (projectId) => {
      const s = get();
      if (s.isOpeningProject && s.openingProjectId === projectId && s.currentProjectId === projectId) {
        set({ isOpeningProject: false, openingProjectId: null });
      }
    },

    saveCurrentProjectNow: () => {
      const doc = finalDocument();
      if (!doc) return;
      persistProjectWhileLeaving(doc);
      set((s) => ({ projects: replaceEntry(s.projects, doc) }));
    },

    closeProject: async () => {
      nextOpenGeneration();
      useImageViewerStore.getState().closeImageViewer();
      const savedId = flushOpenProject();
      set({ currentProjectId: null, currentProject: null, isOpeningProject: false, openingProjectId: null });
      if (savedId) await whenProjectSaved(savedId);
    },

    getCurrentProject: () => (openTest(get()) ? get().currentProject : null),

    ...projectSaveActions(set, get),
    ...projectListActions(set, get),
  };
});

// The window waits for the open project's final save before it closes.
registerBeforeClose(() => useProjectStore.getState().closeProject());
