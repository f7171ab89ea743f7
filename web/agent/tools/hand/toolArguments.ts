// The argument conventions every model-facing tool shares: JSON-schema pieces,
// the plain-object and key-set check made before any read, trimmed required
// texts, the call id as operation id, and the plan handed to the hand.
import { isObject, nonBlank, type Data } from '../validators/shared';
import type { ReliableHandPlan } from './canvasHand';

export const fail = (code: string): never => {
  throw new Error(code);
};
export const objectSchema = (properties: Data, required: string[]) => ({ type: 'object', properties, ...(required.length ? { required } : {}), additionalProperties: false });
export const text = { type: 'string', minLength: 1 };
export const textList = (minItems: number, maxItems: number) => ({ type: 'array', minItems, maxItems, items: text });

/** The plain-object and key-set checks every tool makes first. */
export function argumentsOf(args: unknown, allowed: readonly string[], bare: string, extra = `${bare}:extra-field`): Data {
  if (!isObject(args)) fail(bare);
  if (Object.keys(args as Data).some((k) => !allowed.includes(k))) fail(extra);
  return args as Data;
}
export const requiredText = (args: Data, field: string): string => (nonBlank(args[field]) ? (args[field] as string).trim() : fail(`main-brain-write-arguments-invalid:${field}`));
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
