// The executor's test fixture: the open project's canvas through the real
// store, action port and admission, and ports that break at a chosen step.
import { createTextDocument } from '../../../production';
import { createNode, resetZezazeStore, useProjectStore, useZezazeStore, type NodeTypeString, type ZezazeNode } from '../../../zezaze';
import { createZezazeActionPort } from './actionPort';
import type { ScopeEntry } from '../validators/shared';
import { VNextZezazeActionExecutor } from './executor';
import type { ActionPort, ExecutionContext } from './steps';

export const store = () => useZezazeStore.getState();
export const graph = () => ({ nodes: store().nodes, edges: store().edges });
export const make = (type: NodeTypeString, id: string, data: Record<string, unknown> = {}, extra: Partial<ZezazeNode> = {}): ZezazeNode => ({
  ...createNode(type, { x: 0, y: 0 }, data),
  id,
  ...extra,
});
export const note = (id: string, x = 0, y = 0, markdown = '正文') => make('textNode', id, { ...createTextDocument(markdown, 1), displayName: id }, { position: { x, y }, measured: { width: 100, height: 100 } });

/** A fresh canvas of the open project "p"; each suite calls it before every case. */
export function resetCanvas(): void {
  resetZezazeStore();
  useProjectStore.setState({ currentProjectId: 'p', currentProject: { id: 'p', name: 'Film' } as never });
}

export interface Spec {
  tool: string;
  operation: string;
  targets?: string[];
  input?: unknown;
  fields?: string[];
  scope?: ScopeEntry[];
  kinds?: string[];
  confirmed?: boolean;
  versions?: Record<string, string>;
  /** Versions the proposal and its facts both name, so admission passes and the branch meets the live one. */
  observed?: Record<string, string>;
  port?: ActionPort;
  context?: Partial<ExecutionContext>;
  signal?: AbortSignal;
  extraFacts?: unknown[];
}

export function act(spec: Spec) {
  const port = spec.port ?? createZezazeActionPort();
  const base = createZezazeActionPort();
  const targets = spec.targets ?? [];
  const observedOf = (id: string) => spec.observed?.[id] ?? base.readNode('p', id)?.version ?? 'missing';
  const versionOf = (id: string) => spec.versions?.[id] ?? observedOf(id);
  const proposal = {
    operation: spec.operation,
    targetIds: targets,
    targetVersions: targets.map((id) => ({ targetId: id, version: versionOf(id) })),
    toolIds: [spec.tool],
    input: spec.input ?? {},
    changeScope: spec.scope ?? (spec.fields ? targets.map((id) => ({ targetId: id, fields: spec.fields! })) : []),
    expectedChanges: [],
    forbiddenChanges: [],
    requiresConfirmation: spec.confirmed ?? false,
    requiredReceiptKinds: spec.kinds ?? ['zezaze-mutation'],
  };
  const facts = [
    ...targets.map((id) => ({ id: `f-${id}`, scopeKind: 'zezaze', reference: id, version: observedOf(id), value: {}, observedAt: 1 })),
    ...(spec.confirmed ? [{ id: 'ok', scopeKind: 'event', reference: 'c:0', value: { actionId: 'c:0', decision: 'approved' }, observedAt: 1 }] : []),
    ...(spec.extraFacts ?? []),
  ];
  const boundary = { allowedOperations: [spec.operation], forbiddenOperations: [], minExistingTargets: 0, maxExistingTargets: 12, constraints: [] };
  const executor = new VNextZezazeActionExecutor({ port, clock: () => 500 });
  const context = { projectId: 'p', threadId: 't', turnId: 'u', factPackets: facts as never, ...spec.context };
  return executor.execute(context, { conclusionId: 'c', assignmentId: 'a', result: { kind: 'action-proposal', proposals: [proposal as never] } }, spec.signal ?? new AbortController().signal, boundary);
}

/** A port whose named reader answers nothing from its nth call on: a failure at the read-back. */
export function failingFrom(name: 'readNode' | 'read', nth: number): ActionPort {
  const port = createZezazeActionPort();
  let calls = 0;
  return { ...port, [name]: (...args: unknown[]) => (++calls >= nth ? undefined : (port[name] as (...a: unknown[]) => unknown)(...args)) } as ActionPort;
}


/** A port whose named operation answers as the port would and then lets `after` break the graph. */
export function breakingAfter<K extends keyof ActionPort>(name: K, after: () => void, port: ActionPort = createZezazeActionPort()): ActionPort {
  const inner = port[name] as unknown as (...args: unknown[]) => unknown;
  const wrapped = (...args: unknown[]) => {
    const answer = inner(...args);
    if (answer instanceof Promise) return answer.then((v: unknown) => (after(), v));
    after();
    return answer;
  };
  return { ...port, [name]: wrapped } as ActionPort;
}
export const strayNote = () => store().addNode('textNode', { x: 9000, y: 9000 }, createTextDocument('外来', 1));

