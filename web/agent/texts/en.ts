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
        vnextPanel: {
          authorizationRevokeFailed: 'The authorization could not be revoked. Please try again.',
          taskOperationFailed: 'The task change was not saved. Please try again.',
          pendingConfirmationNoLongerAwaiting:
            'This generation confirmation was already handled elsewhere and will not be submitted again. The task has been refreshed; check its current status.',
          pendingConfirmationNotSaved:
            'This confirmation was not saved, so no generation task was submitted. Please try again later; the system never submits without a saved confirmation.',
          confirmedActionPriceChanged:
            'Your confirmation was saved, but the current platform quote changed, so nothing was submitted at the old price. Prepare a new confirmation and review the new quote.',
          confirmedActionPriceUnavailable:
            'Your confirmation was saved, but the current platform quote could not be checked again, so nothing was submitted. Prepare a new confirmation and review the quote later.',
          confirmedActionExecutionEntryUnavailable:
            'Your confirmation was saved. This product capability is still supported, but no execution entry is available right now, so nothing was submitted or changed on the canvas. Check the execution record and try again later.',
          confirmedActionNeedsFreshDecision:
            'The original goal or object changed after confirmation, so the old decision was not executed. Review the current content, then choose the next step again.',
          confirmedActionSystemContinuing:
            'Your confirmation was saved, but the system found a recoverable internal state issue. Nothing was submitted again; it will refresh the current facts before planning the next safe step.',
          confirmedActionDegradedDelivery:
            'Your confirmation was saved, but the requested follow-up is temporarily unavailable. Nothing was submitted again; check the execution record and try again when the service is available.',
          confirmedActionFollowUpFailed:
            'Your confirmation was saved, but follow-up processing did not finish. It will not be submitted again; check the execution record before choosing what to do next.',
        },
        vnextConfirmation: {
          approvedMessage: 'I approve running the proposed action.',
          title: 'Your confirmation is needed',
          description: 'This action is ready and will run only after you confirm it.',
          review: 'Review and confirm',
          modalTitle: 'Confirm this action',
          modalDescription: 'Review the target and expected changes. The action runs only after you confirm.',
          later: 'Decide later',
          approve: 'Confirm and run',
          approving: 'Confirming…',
          decline: 'Do not run',
          declining: 'Declining…',
          parameters: {
            target: 'Target',
            model: 'Model',
            size: 'Size',
            aspectRatio: 'Aspect ratio',
            duration: 'Duration',
            mode: 'Mode',
            source: 'Source table',
            rows: 'Rows to import',
            mapping: 'Field mapping',
            quantity: 'Quantity',
            scope: 'Action scope',
            overwriteWarning: 'Will overwrite a prompt already used for generation',
            cost: 'Estimated cost',
          },
          authorization: {
            scopeLabel: 'Authorization scope',
            expandedHint: 'Within the total limit and the validity period, similar generations are not confirmed one by one.',
            budgetLabel: 'Total cost limit',
            hoursLabel: 'Valid for (hours)',
            invalid: 'Enter a total limit no lower than this estimate and a validity period from 1 to 8760 hours.',
            scope: { single: 'This action only', batch: 'This batch', task: 'This task', project: 'This project' },
          },
          quote: {
            unavailable: 'Cost estimate unavailable',
            'not-applicable': 'No cost',
            estimateNotice: 'This is an estimate from the registered capability. Actual settlement follows the service receipt.',
            liveEstimateNotice: 'This is the current price range across channels available to this account. Final cost follows the provider settlement.',
          },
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
