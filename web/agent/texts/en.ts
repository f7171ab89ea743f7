// English texts of the agent panel.
import type { TextTable } from '../../shell/i18n';

export const agentEn: TextTable = {
  zezazeAgent: {
    v2: {
      timeline: {
        reviewedSkills: {
          open: 'Skill library',
          title: 'Reviewed Skills (Experimental)',
          safetyNote:
            'Only public Markdown pinned to an exact Git commit is imported for read-only reference. Scripts are not run, dependencies are not installed, and tool access is not granted.',
          loadFailed: 'Reviewed Skills could not be loaded. Please try again.',
          saveFailed: 'Reviewed Skills could not be saved. Please try again.',
          importTitle: 'Import a skill for review from GitHub',
          sourceUrl: 'GitHub Markdown file URL (blob URL)',
          commit: 'Git commit hash',
          license: 'License',
          importAction: 'Import for review',
          pendingReview: 'Pending review ({{count}})',
          enabled: 'Enabled ({{count}})',
          history: 'Revision history ({{count}})',
          scope: 'What tasks is this method suitable for?',
          scopeRequired: 'Describe the tasks this method is suitable for.',
          approveReadOnly: 'Approve and enable as read-only',
          disable: 'Disable',
          restore: 'Restore this revision',
          defaultInputContract: 'Use only context supplied by and permitted for the current task',
          defaultOutputContract: 'Produce reviewable guidance, steps, or quality judgments',
          defaultRequiredContext: 'Relevant task context must be available before this method is used',
          defaultQualityCheck: 'The result must follow current project constraints and state any uncertainty',
        },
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
