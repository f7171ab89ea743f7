// Canvas operations: a named change is proposed and validated before anything
// changes, then committed, then read back from the canvas; only a change that
// reads back is reported as committed.
import type { ZezazeNode } from './types';

export type OperationKind = 'relationship' | 'formal-approval' | 'update-proposal';
export type OperationRisk = 'reversible' | 'formal-confirmation' | 'destructive' | 'external';

export interface ZezazeOperationProposal {
  operationId: string;
  kind: OperationKind;
  origin: 'manual' | 'agent';
  risk: OperationRisk;
  title: string;
  affectedNodeIds: string[];
  affectedRevisionIds: string[];
  confirmedByUser: boolean;
  requiresUserConfirmation: boolean;
  createdAt: number;
}

export interface ValidationResult {
  valid: boolean;
  errors: string[];
}

export interface OperationDraft {
  operationId?: string;
  kind: OperationKind;
  origin: 'manual' | 'agent';
  risk: OperationRisk;
  title: string;
  affectedNodeIds?: readonly unknown[];
  affectedRevisionIds?: readonly unknown[];
  confirmedByUser: boolean;
}

const confirmationRisks = new Set<OperationRisk>(['formal-confirmation', 'destructive', 'external']);

const cleanIds = (ids: readonly unknown[] | undefined): string[] => [
  ...new Set((ids ?? []).filter((id): id is string => typeof id === 'string' && id !== '')),
];

export function createOperationProposal(draft: OperationDraft): ZezazeOperationProposal {
  return {
    operationId: draft.operationId || crypto.randomUUID(),
    kind: draft.kind,
    origin: draft.origin,
    risk: draft.risk,
    title: draft.title,
    affectedNodeIds: cleanIds(draft.affectedNodeIds),
    affectedRevisionIds: cleanIds(draft.affectedRevisionIds),
    confirmedByUser: draft.confirmedByUser,
    requiresUserConfirmation: confirmationRisks.has(draft.risk),
    createdAt: Date.now(),
  };
}

export function validateOperationProposal(proposal: ZezazeOperationProposal, nodes: readonly ZezazeNode[]): ValidationResult {
  const errors: string[] = [];
  if (!(proposal.title ?? '').trim()) errors.push('missing_operation_title');
  if (!proposal.operationId) errors.push('missing_operation_id');
  const ids = new Set(nodes.map((n) => n.id));
  if (proposal.affectedNodeIds.some((id) => !ids.has(id))) errors.push('operation_target_missing');
  if (confirmationRisks.has(proposal.risk) && proposal.confirmedByUser !== true) errors.push('awaiting_user_confirmation');
  return { valid: errors.length === 0, errors };
}

export class ZezazeOperationValidationError extends Error {
  constructor(readonly validation: ValidationResult) {
    super(validation.errors.length > 0 ? validation.errors.join(', ') : 'Vurevo operation validation failed');
    this.name = 'ZezazeOperationValidationError';
  }
}

export class ZezazeOperationReadBackError extends Error {
  constructor(readonly operationId: string) {
    super(`Vurevo operation ${operationId} was committed but could not be read back`);
    this.name = 'ZezazeOperationReadBackError';
  }
}

export interface ZezazeOperationResult {
  operationId: string;
  kind: OperationKind;
  origin: 'manual' | 'agent';
  status: 'committed';
  affectedNodeIds: string[];
  affectedRevisionIds: string[];
  verifiedAt: number;
}

export interface RunOperationArgs {
  proposal: ZezazeOperationProposal;
  nodes: () => readonly ZezazeNode[];
  validate?: () => ValidationResult;
  commit: () => Promise<unknown> | unknown;
  readBack: () => boolean | Promise<boolean>;
}

export async function runZezazeOperation({ proposal, nodes, validate, commit, readBack }: RunOperationArgs): Promise<ZezazeOperationResult> {
  const own = validateOperationProposal(proposal, nodes());
  const extra = validate ? validate() : { valid: true, errors: [] };
  const combined = { valid: own.valid && extra.valid, errors: [...own.errors, ...extra.errors] };
  if (!combined.valid) throw new ZezazeOperationValidationError(combined);
  try {
    await commit();
    if (!(await readBack())) throw new ZezazeOperationReadBackError(proposal.operationId);
  } catch (error) {
    if (error instanceof ZezazeOperationValidationError || error instanceof ZezazeOperationReadBackError) throw error;
    const message = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
    throw new Error(message || 'Vurevo operation failed');
  }
  return {
    operationId: proposal.operationId,
    kind: proposal.kind,
    origin: proposal.origin,
    status: 'committed',
    affectedNodeIds: proposal.affectedNodeIds,
    affectedRevisionIds: proposal.affectedRevisionIds,
    verifiedAt: Date.now(),
  };
}

/** The names the production documents and the agent's tools use. */
export const executeZezazeOperation = runZezazeOperation;
export const createZezazeOperationProposal = createOperationProposal;
