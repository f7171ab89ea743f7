// What the agent panel shows and what its actions share: the state record,
// the context each group of actions is built on, and the few writes several
// groups make (the sorted thread list, a saved thread, the live turn).
import type { AuthorizationOverview, GrantSelection } from '../../runtime/authorization/generationAuthorization';
import type { ProjectMemoryEntry } from '../../runtime/records/projectMemory';
import type { VNextPendingAction } from '../../runtime/records/recordStores';
import type { StoredThread, VNextThread } from '../../runtime/thread/threadContext';
import type { AgentTurnEvent } from '../../runtime/thread/turnEvents';
import type { TurnSummary, TurnUserMessage } from '../../runtime/thread/turnSummaries';
import type { ComposerAttachment } from '../attachments/attachmentRules';
import type { LiveStreamStore } from '../liveStreamStore';
import type { AgentPageRuntime } from '../pageRuntime';
import { emptyOverview, panelKey, sortThreads, type Translate } from '../panelRules';
import type { PendingDecision } from '../pendingDecision';
import type { NodeChoiceCandidate, NodeChoiceRequest } from '../timeline/NodeChoiceCard';

export type MemoryMutation =
  | { kind: 'activate'; id: string }
  | { kind: 'revoke'; id: string }
  | { kind: 'governance'; id: string; change: { importance?: 'critical' | 'standard' | 'reference'; validUntil?: number | null } }
  | { kind: 'correct'; id: string; key: string; value: string };

export interface MemoryEditing {
  id: string;
  key: string;
  value: string;
}

export type PanelPopover = 'memory' | 'skills' | 'knowledge';

export interface AgentPanelState {
  /** The project the panel opened last; null while none is open. */
  projectId: string | null;
  threads: StoredThread[];
  current: StoredThread | null;
  projections: TurnSummary[];
  awaiting: VNextPendingAction[];
  overview: AuthorizationOverview;
  memory: ProjectMemoryEntry[];
  composerText: string;
  attachments: ComposerAttachment[];
  composerError: string;
  panelError: string;
  busy: boolean;
  activeTurn: boolean;
  listCollapsed: boolean;
  memoryOpen: boolean;
  skillsOpen: boolean;
  knowledgeOpen: boolean;
  editing: MemoryEditing | null;
  focusOn: boolean;
}

export interface AgentPanelActions {
  /** Opens the project's threads (none: closes them); the returned function abandons an opening still running. */
  openProject: (projectId: string | null) => () => void;
  /** Polls the authorisation overview and the external media of the open thread; returns the stop. */
  startPolls: (projectId: string, threadId: string) => () => void;
  /** Runs the project's queued node requests and those queued later; returns the unsubscribe. */
  watchNodeRequests: (projectId: string) => () => void;
  authorizeAutomatically: () => Promise<void>;
  createThread: () => Promise<StoredThread | null>;
  selectThread: (threadId: string) => Promise<void>;
  changeThread: (threadId: string, changes: Partial<VNextThread>) => Promise<void>;
  archiveThread: (threadId: string) => Promise<void>;
  deleteThread: (threadId: string) => Promise<void>;
  selectModel: (changes: Partial<VNextThread>) => Promise<void>;
  send: () => Promise<void>;
  stop: () => void;
  chooseNode: (request: NodeChoiceRequest, candidate: NodeChoiceCandidate) => Promise<void>;
  decide: (actionId: string, decision: PendingDecision, selection?: GrantSelection) => Promise<boolean>;
  revokeGrants: () => Promise<void>;
  mutateMemory: (mutation: MemoryMutation) => Promise<void>;
  openPopover: (which: PanelPopover) => void;
  /** The experimental libraries were hidden: their popovers close. */
  closeLibraries: () => void;
  setComposerText: (text: string) => void;
  setAttachments: (attachments: ComposerAttachment[]) => void;
  setComposerError: (text: string) => void;
  setListCollapsed: (collapsed: boolean) => void;
  setEditing: (editing: MemoryEditing | null) => void;
  setFocusOn: (on: boolean) => void;
}

export type AgentPanel = AgentPanelState & AgentPanelActions;

export const initialPanelState: AgentPanelState = {
  projectId: null,
  threads: [],
  current: null,
  projections: [],
  awaiting: [],
  overview: emptyOverview,
  memory: [],
  composerText: '',
  attachments: [],
  composerError: '',
  panelError: '',
  busy: false,
  activeTurn: false,
  listCollapsed: true,
  memoryOpen: false,
  skillsOpen: false,
  knowledgeOpen: false,
  editing: null,
  focusOn: false,
};

/** What the live turns brought that the ledger may not show yet. */
export interface LiveTurns {
  events: Map<string, AgentTurnEvent[]>;
  sentMessages: Map<string, TurnUserMessage>;
  /** Ended turns the ledger now shows whole: a later event of theirs is read from there. */
  settled: Set<string>;
}

export interface PanelContext {
  runtime: AgentPageRuntime;
  t: Translate;
  get: () => AgentPanel;
  set: (change: Partial<AgentPanelState>) => void;
  live: LiveTurns;
  liveStream: LiveStreamStore;
  newTaskTitle: () => string;
  setThreads: (list: StoredThread[]) => void;
  /** A saved record replaces its list entry and, when it is current, the current record. */
  replaceThread: (saved: StoredThread) => void;
  setLive: (context: { projectId: string; turnId: string; threadId: string } | null) => void;
  forgetTurns: () => void;
}

export function panelContext(
  base: Pick<PanelContext, 'runtime' | 't' | 'liveStream' | 'get' | 'set'>,
): PanelContext {
  const { t, get, set, liveStream } = base;
  const live: LiveTurns = { events: new Map(), sentMessages: new Map(), settled: new Set() };
  const setLive: PanelContext['setLive'] = (context) => {
    liveStream.setActiveContext(context);
    set({ activeTurn: context !== null });
  };
  return {
    ...base,
    live,
    newTaskTitle: () => t(`${panelKey}.newTask`),
    setThreads: (list) => set({ threads: sortThreads(list) }),
    replaceThread: (saved) => {
      const { threads, current } = get();
      set({ threads: sortThreads(threads.map((r) => (r.thread.id === saved.thread.id ? saved : r))) });
      if (current?.thread.id === saved.thread.id) set({ current: saved });
    },
    setLive,
    forgetTurns: () => {
      setLive(null);
      live.events.clear();
      live.sentMessages.clear();
      live.settled.clear();
    },
  };
}
