// The commander's checklist as the panel shows it: the one plan of a thread
// (highest revision, then latest update) and its progress.

export type TodoStatus = 'pending' | 'active' | 'waiting-user' | 'waiting-external' | 'blocked' | 'failed' | 'cancelled' | 'completed' | 'skipped' | 'replaced';

export interface TodoItem {
  id: string;
  key: string;
  title: string;
  status: TodoStatus;
  completionKind: 'semantic' | 'stateful';
  evidenceConclusionIds: string[];
  reason?: string;
}

export interface TodoPlan {
  schemaVersion: 1;
  planId: string;
  projectId: string;
  threadId: string;
  revision: number;
  goal: string;
  sourceConclusionId: string;
  updatedAt: number;
  items: TodoItem[];
}

/** The plan to show among a thread's turns: the highest revision, ties by the latest update. */
export function newestTodoPlan(turns: readonly { todoPlan?: Record<string, unknown> }[]): TodoPlan | undefined {
  let best: TodoPlan | undefined;
  for (const turn of turns) {
    const plan = turn.todoPlan as TodoPlan | undefined;
    if (!plan || !Array.isArray(plan.items)) continue;
    if (!best || plan.revision > best.revision || (plan.revision === best.revision && plan.updatedAt > best.updatedAt)) best = plan;
  }
  return best;
}

const doneStatuses = new Set<TodoStatus>(['completed', 'skipped']);
const closedStatuses = new Set<TodoStatus>(['completed', 'cancelled', 'skipped', 'replaced']);

export const todoProgress = (plan: TodoPlan) => ({ completed: plan.items.filter((item) => doneStatuses.has(item.status)).length, total: plan.items.length });

/** Closed items are struck through and cannot be adjusted any more. */
export const isClosedTodo = (item: TodoItem) => closedStatuses.has(item.status);

export const focusComposerEvent = 'zezaze-agent:focus-composer';
