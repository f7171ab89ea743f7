// Stand-in for the project store until the projects feature lands: the state
// and actions the shell calls, with projects held in memory only. Its close
// step is registered as work to finish before the window closes, which is where
// the real store waits for the open project's save.
import { create } from 'zustand';

import { registerBeforeClose } from '../app/beforeClose';

export interface ProjectSummary {
  id: string;
  name: string;
}

export interface ProjectState {
  projects: ProjectSummary[];
  currentProjectId: string | null;
  currentProjectName: string;
  isOpeningProject: boolean;
  isHydrated: boolean;
  showMyProjects: boolean;
  projectOpenRevision: number;
  hydrate: () => Promise<void>;
  createProject: (name: string) => Promise<void>;
  openProject: (id: string) => Promise<void>;
  closeProject: () => Promise<void>;
  setShowMyProjects: (show: boolean) => void;
  markProjectZezazeReady: () => void;
}

export const useProjectStore = create<ProjectState>()((set, get) => ({
  projects: [],
  currentProjectId: null,
  currentProjectName: '',
  isOpeningProject: false,
  isHydrated: false,
  showMyProjects: false,
  projectOpenRevision: 0,
  hydrate: async () => {
    if (!get().isHydrated) set({ isHydrated: true });
  },
  createProject: async (name) => {
    const project = { id: crypto.randomUUID(), name };
    set((s) => ({ projects: [project, ...s.projects] }));
    await get().openProject(project.id);
  },
  openProject: async (id) => {
    const project = get().projects.find((p) => p.id === id);
    if (!project) return;
    set((s) => ({
      currentProjectId: project.id,
      currentProjectName: project.name,
      showMyProjects: false,
      projectOpenRevision: s.projectOpenRevision + 1,
    }));
  },
  closeProject: async () => {
    set({ currentProjectId: null, currentProjectName: '' });
  },
  setShowMyProjects: (show) => set({ showMyProjects: show }),
  markProjectZezazeReady: () => {},
}));

registerBeforeClose(() => useProjectStore.getState().closeProject());
