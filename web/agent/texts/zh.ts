// Chinese texts of the agent panel.
import type { TextTable } from '../../shell/i18n';

export const agentZh: TextTable = {
  zezazeAgent: {
    v2: {
      timeline: {
        vnextTimeline: {
          streamThinking: '正在思考',
          streamThinkingProcess: '思考过程',
          streamCallingTool: '正在调用工具：{{name}}',
          streamCalledTool: '已调用工具：{{name}}',
          streamCancelled: '流式显示已取消，最终结果以回合结论为准。',
          streamInterrupted: '流式显示已中断并自动恢复，最终结果以回合结论为准。',
          streamFailed: '流式显示失败，未能自动恢复。',
        },
      },
    },
  },
};
