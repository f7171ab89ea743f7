// Direct structure tools of the hand: moving one node to an absolute position
// or beside another node, checked for locks and collisions, receipted and
// undoable as one change.
import type { AgentTool } from '../../runtime/loop/minimalAgentRunner';
import { boundToolDescription } from '../bindings';
import { isObject, nonBlank } from '../validators/shared';
import type { MainBrainReliableHand } from './canvasHand';
import { argumentsOf, fail, handPlan, objectSchema, operationIdOf, requiredText, text } from './toolArguments';

export function createNodeMoveTool(hand: MainBrainReliableHand): AgentTool {
  const capabilityId = 'zezaze.node.move';
  const prefix = 'main-brain-node-move-arguments-invalid';
  return {
    definition: {
      name: 'move_zezaze_node',
      description: boundToolDescription(
        capabilityId,
        'Parameter rule: exactly one of position {x, y} (absolute canvas coordinates) or placement (a relative placement beside a current reference node: referenceNodeId, referenceVersion, direction, minimumGap); the move is refused when it would overlap other nodes.',
      ),
      parameters: objectSchema(
        {
          objectId: text,
          targetVersion: text,
          position: objectSchema({ x: { type: 'number' }, y: { type: 'number' } }, ['x', 'y']),
          placement: { type: 'object', additionalProperties: true },
        },
        ['objectId', 'targetVersion'],
      ),
    },
    async execute(raw, signal, call) {
      const args = argumentsOf(raw, ['objectId', 'targetVersion', 'position', 'placement'], prefix);
      const objectId = requiredText(args, 'objectId');
      const targetVersion = requiredText(args, 'targetVersion');
      if ((args.position === undefined) === (args.placement === undefined)) fail(`${prefix}:placement`);
      const actionInput = args.position !== undefined ? { position: args.position } : { placement: args.placement };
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
