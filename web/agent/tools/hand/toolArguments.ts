// What every model-facing tool shares beside its input schema: its failure,
// the call id as operation id, and the plan handed to the hand.
import { nonBlank } from '../validators/shared';
import type { ReliableHandPlan } from './canvasHand';

export const fail = (code: string): never => {
  throw new Error(code);
};
export const operationIdOf = (call: { callId?: string } | undefined) => (nonBlank(call?.callId) ? call.callId : fail('main-brain-write-missing-native-operation-id'));

export function handPlan(capabilityId: string, operation: string, operationId: string, subject: string, expected: string, forbidden: string, targets: { targetId: string; version: string }[] = []): ReliableHandPlan {
  return {
    capabilityId,
    operation,
    operationId,
    targetIds: targets.map((t) => t.targetId),
    targetVersions: targets,
    expectedChanges: [expected],
    forbiddenChanges: [forbidden],
    verificationConditions: ['receipt:canvas-mutation', `${subject}-post-write-readback`],
  };
}
