// Direct structure tools of the hand: moving one node to an absolute position
// or beside another node, checked for locks and collisions, receipted and
// undoable as one change.
import type { AgentTool } from '../../runtime/loop/minimalAgentRunner';
import { boundToolDescription } from '../bindings';
import { isObject, nonBlank } from '../validators/shared';
import type { MainBrainReliableHand } from './canvasHand';
import * as v from 'valibot';

import { fail, handPlan, operationIdOf } from './toolArguments';
import { entries, number, openObject, parseInput, text, toolInput } from './toolInput';

const prefix = 'main-brain-node-move-arguments-invalid';
const moveInput = toolInput(
  { objectId: text(), targetVersion: text(), position: v.optional(entries({ x: number(), y: number() })), placement: v.optional(openObject()) },
  { invalid: prefix },
);

export function createNodeMoveTool(hand: MainBrainReliableHand): AgentTool {
  const capabilityId = 'zezaze.node.move';
  return {
    definition: {
      name: 'move_zezaze_node',
      description: boundToolDescription(
        capabilityId,
        'Parameter rule: exactly one of position {x, y} (absolute canvas coordinates) or placement (a relative placement beside a current reference node: referenceNodeId, referenceVersion, direction, minimumGap); the move is refused when it would overlap other nodes.',
      ),
      parameters: moveInput.parameters,
    },
    async execute(raw, signal, call) {
      const { objectId, targetVersion, position, placement } = parseInput(moveInput, raw);
      if ((position === undefined) === (placement === undefined)) fail(`${prefix}:placement`);
      const actionInput = position !== undefined ? { position } : { placement };
      const operationId = operationIdOf(call);
      const steps = handPlan(capabilityId, 'update', operationId, 'zezaze-node-move', 'Move only this node to the requested place.', 'Do not change node content, relationships, group membership or any other node.', [
        { targetId: objectId, version: targetVersion },
      ]);
      return hand.moveZezazeNode({ objectId, targetVersion, actionInput }, steps, operationId, signal);
    },
    finalAnswerFromReceipt: (result) =>
      isObject(result) && nonBlank(result.objectId) && nonBlank(result.version) && isObject(result.position) && result.reversible === true ? '已移动目标节点，并已回读确认最终位置；此操作可以撤销。' : undefined,
  };
}
