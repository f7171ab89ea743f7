// English texts of the agent panel.
import type { TextTable } from '../../shell/i18n';

export const agentEn: TextTable = {
  zezazeAgent: {
    v2: {
      timeline: {
        vnextTimeline: {
          streamThinking: 'Thinking',
          streamThinkingProcess: 'Thinking process',
          streamCallingTool: 'Calling tool: {{name}}',
          streamCalledTool: 'Called tool: {{name}}',
          streamCancelled: 'Live stream was cancelled; the turn conclusion remains authoritative.',
          streamInterrupted: 'Live stream was interrupted and recovered automatically; the turn conclusion remains authoritative.',
          streamFailed: 'Live stream failed and could not recover automatically.',
        },
      },
    },
  },
};
