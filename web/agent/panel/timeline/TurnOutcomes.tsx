// What a turn did and why it stopped: media tasks with their external impact,
// the execution record, verified results, tool calls and hand-off exports that
// failed, the
// interruption and connection lines, and the preserved failure diagnostics.
import { ChevronDown, ChevronRight } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { TFunction } from 'i18next';

import type { TurnMediaTask, TurnMediaTaskItem, TurnSummary } from '../../runtime/thread/turnSummaries';
import { openSettingsDialog } from '../../../shell/app/settingsRequest';
import { UiButton } from '../../../shell/ui';
import { locateNode, useDisplayUrl, type NodeLookup } from './nodeLookup';
import { formatCost, impactOf, mediaTaskView, nodeMediaOf, nodePictureOf, type NodeMedia } from './turnMedia';

const k = 'zezazeAgent.v2.timeline.vnextTimeline';

const nodeDataOf = (nodes: NodeLookup, id: string | undefined) => nodes.node(id)?.data;

function ViewLink({ nodeId, nodes, related = false }: { nodeId: string; nodes: NodeLookup; related?: boolean }) {
  const { t } = useTranslation();
  return (
    <button type="button" className="text-left text-xs text-[var(--accent-primary)] hover:underline" onClick={() => locateNode(nodeId)}>
      {t(`${k}.${related ? 'viewRelatedZezazeResult' : 'viewZezazeResult'}`, { name: nodes.name(nodeId) })}
    </button>
  );
}

function NodePicture({ reference, nodeId }: { reference: string; nodeId: string }) {
  const { t } = useTranslation();
  const url = useDisplayUrl(reference);
  if (!url) return null;
  return (
    <button type="button" title={t(`${k}.locateGeneratedImage`)} onClick={() => locateNode(nodeId)} className="w-fit">
      <img src={url} alt="" className="max-h-40 max-w-full rounded" />
    </button>
  );
}

function MediaPlayer({ media, reference, nodeId }: { media: NodeMedia['kind']; reference: string; nodeId: string }) {
  const url = useDisplayUrl(reference, media);
  if (media === 'image') return <NodePicture reference={reference} nodeId={nodeId} />;
  if (!url) return null;
  return media === 'video' ? <video src={url} controls className="max-h-48 max-w-full rounded" /> : <audio src={url} controls className="w-full" />;
}

function ImpactLine({ item }: { item: TurnMediaTaskItem }) {
  const { t } = useTranslation();
  const impact = impactOf(item);
  const facts = [t(`${k}.externalImpact.${impact.state}`)];
  if (impact.submissionTargetCount > 0) facts.push(t(`${k}.externalImpact.submissionTargetVersions`, { count: impact.submissionTargetCount }));
  if (impact.actualCost !== undefined) facts.push(t(`${k}.externalImpact.actualCost`, { cost: formatCost(impact.actualCost) }));
  if (impact.refundedAmount !== undefined) facts.push(t(`${k}.externalImpact.refund`, { amount: formatCost(impact.refundedAmount) }));
  const content = item.submissionContent as { text?: unknown } | undefined;
  const submitted = typeof content?.text === 'string' && content.text.trim() !== '' ? content.text : undefined;
  return (
    <div className="text-xs" data-testid="agent-media-impact">
      <div>{facts.join(' · ')}</div>
      {submitted ? <div className="whitespace-pre-wrap break-words">{t(`${k}.externalImpact.submittedText`, { text: submitted })}</div> : null}
    </div>
  );
}

function MediaTaskBox({ task, nodes }: { task: TurnMediaTask; nodes: NodeLookup }) {
  const { t } = useTranslation();
  const view = mediaTaskView(task);
  const heading = view.heading;
  const title =
    heading.kind === 'generating'
      ? t(`${k}.mediaTaskGenerating`, { completed: heading.completed, total: heading.total })
      : heading.kind === 'failed'
        ? t(`${k}.mediaTaskFailed`)
        : heading.kind === 'partial'
          ? t(`${k}.mediaTaskPartiallyCompleted`, { completed: heading.completed, total: heading.total })
          : t(`${k}.mediaTaskCompleted`, { count: heading.count });
  return (
    <section className="flex flex-col gap-1.5 rounded border border-[var(--border)] p-2.5 text-sm" data-testid="agent-media-task" data-action-id={task.actionId}>
      <div className="font-medium">{title}</div>
      {view.progress !== undefined ? (
        <div className="h-1 overflow-hidden rounded bg-[var(--bg-secondary)]">
          <div className="h-full bg-[var(--accent-primary)]" style={{ width: `${Math.round(view.progress * 100)}%` }} data-testid="agent-media-progress" />
        </div>
      ) : null}
      {view.actualCost !== undefined ? <div className="text-xs">{t(`${k}.mediaTaskActualCost`, { cost: formatCost(view.actualCost) })}</div> : null}
      <div className="flex flex-col gap-1 rounded bg-[var(--bg-secondary)] p-2">
        <div className="text-xs">{t(`${k}.externalImpact.irreversible`)}</div>
        {task.items.map((item) => (
          <ImpactLine key={item.providerTaskId} item={item} />
        ))}
      </div>
      {task.items.map((item) => {
        if (item.state === 'failed') return <div key={item.providerTaskId} className="text-xs">{t(`${k}.mediaTaskFailedItem`)}</div>;
        if (item.state === 'uncertain') return <div key={item.providerTaskId} className="text-xs">{t(`${k}.mediaTaskUncertainItem`)}</div>;
        if (item.state !== 'succeeded' || !item.targetId) return null;
        const media = nodeMediaOf(nodeDataOf(nodes, item.targetId));
        return (
          <div key={item.providerTaskId} className="flex flex-col gap-1">
            {media?.urls.map((url) => <MediaPlayer key={url} media={media.kind} reference={url} nodeId={item.targetId!} />)}
            <ViewLink nodeId={item.targetId} nodes={nodes} />
          </div>
        );
      })}
    </section>
  );
}

export function MediaTasks({ tasks, nodes }: { tasks: TurnMediaTask[]; nodes: NodeLookup }) {
  return tasks.map((task) => <MediaTaskBox key={task.actionId} task={task} nodes={nodes} />);
}

export function InterruptionLine() {
  const { t } = useTranslation();
  return <p className="text-xs text-[var(--text-secondary)]">{t(`${k}.interruptedDetail`)}</p>;
}

export function ConnectionLine() {
  const { t } = useTranslation();
  return <p className="text-xs text-[var(--text-secondary)]">{t(`${k}.connectionUnavailable`)}</p>;
}

/** "Created “name”" and the like for one execution; the name is the first target the canvas still knows. */
function executionText(execution: TurnSummary['executions'][number], nodes: NodeLookup, t: TFunction) {
  const known = execution.targetIds.find((id) => nodes.node(id) !== undefined);
  const name = known !== undefined ? nodes.name(known) : t(`${k}.executionZezazeContent`);
  const count = execution.targetIds.length;
  switch (execution.kind) {
    case 'created':
      return t(`${k}.executionCreated`, { name });
    case 'deleted':
      return t(`${k}.executionDeleted`, { count });
    case 'submitted':
      return t(`${k}.executionSubmitted`, { count });
    case 'reviewed':
      return t(`${k}.executionReviewed`, { count });
    case 'revised':
      return t(`${k}.executionPromptRevised`, { name, count });
    default:
      return t(`${k}.executionUpdated`, { name });
  }
}

export function ExecutionRecord({ executions, nodes }: { executions: TurnSummary['executions']; nodes: NodeLookup }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  if (executions.length === 0) return null;
  return (
    <div className="text-xs" data-testid="agent-execution-record">
      <button type="button" className="flex items-center gap-1 text-[var(--text-secondary)]" onClick={() => setOpen(!open)}>
        {open ? <ChevronDown size={12} /> : <ChevronRight size={12} />}
        {t(`${k}.executionRecord`, { count: executions.length })}
      </button>
      {open ? (
        <ul className="ml-4 mt-1 flex flex-col gap-0.5">
          {executions.map((execution) => (
            <li key={execution.id}>{executionText(execution, nodes, t)}</li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}

const text = (value: unknown) => (typeof value === 'string' ? value : '');
const count = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

export function TurnResults({ artifacts, nodes }: { artifacts: TurnSummary['artifacts']; nodes: NodeLookup }) {
  const { t } = useTranslation();
  return artifacts.map((artifact) => {
    const targetId = artifact.targetId;
    if (artifact.deleted === true) {
      return (
        <div key={artifact.id} className="text-xs text-[var(--text-secondary)]" data-testid="agent-result">
          {t(`${k}.deletedZezazeResult`)}
        </div>
      );
    }
    const picture = nodePictureOf(nodeDataOf(nodes, targetId));
    const related = (artifact.relatedTargetIds ?? []).filter((id) => id !== targetId);
    return (
      <div key={artifact.id} className="flex flex-col gap-1 text-xs" data-testid="agent-result">
        {picture && targetId ? <NodePicture reference={picture} nodeId={targetId} /> : null}
        {targetId && (artifact.reviewDecision === 'accepted' || artifact.reviewDecision === 'rejected') ? (
          <div>{t(`${k}.${artifact.reviewDecision === 'accepted' ? 'mediaAccepted' : 'mediaRejected'}`, { name: nodes.name(targetId) })}</div>
        ) : null}
        {artifact.kind === 'local-export' ? (
          <div>
            {t(`${k}.localExportCompleted`, {
              packageName: text(artifact.packageName),
              copied: count(artifact.copiedAssetCount),
              missing: count(artifact.missingAssetCount),
            })}
          </div>
        ) : null}
        {targetId ? <ViewLink nodeId={targetId} nodes={nodes} /> : null}
        {related.map((id) => (
          <ViewLink key={id} nodeId={id} nodes={nodes} related />
        ))}
      </div>
    );
  });
}

/** Each tool call of the turn that did not finish, by its tool and code: nothing it was asked to do counts as done. */
export function ToolFailures({ failures }: { failures: TurnSummary['toolFailures'] }) {
  const { t } = useTranslation();
  return failures.map((failure) => (
    <p key={failure.id} className="text-xs text-[var(--error)]" data-testid="agent-tool-failure">
      {t(`${k}.toolCallFailed`, { name: failure.toolName, code: failure.code })}
    </p>
  ));
}

export function ExportFailures({ failures, nodes }: { failures: TurnSummary['localExportFailures']; nodes: NodeLookup }) {
  const { t } = useTranslation();
  return failures.map((failure) => (
    <div key={failure.id} className="flex flex-col gap-1 text-xs" data-testid="agent-export-failure">
      <div>{t(`${k}.${failure.state === 'uncertain' ? 'localExportUncertain' : 'localExportFailed'}`)}</div>
      <ViewLink nodeId={failure.targetId} nodes={nodes} />
    </div>
  ));
}

/** The text of a key when the table has one, else the code itself. */
function knownText(t: (key: string) => string, exists: (key: string) => boolean, group: string, code: unknown): string | undefined {
  if (typeof code !== 'string' || code === '') return undefined;
  const key = `${k}.${group}.${code}`;
  return exists(key) ? t(key) : code;
}

export function FailureDiagnostics({ diagnostics }: { diagnostics: TurnSummary['failureDiagnostics'] }) {
  const { t, i18n } = useTranslation();
  if (diagnostics.length === 0) return null;
  const exists = (key: string) => i18n.exists(key);
  const stageText = (stage: unknown) => (typeof stage === 'string' && exists(`${k}.diagnosticStages.${stage}`) ? t(`${k}.diagnosticStages.${stage}`) : undefined);
  return (
    <section className="flex flex-col gap-1.5 rounded border border-[var(--border)] p-2.5 text-xs" data-testid="agent-diagnostics">
      <div className="font-medium">{t(`${k}.diagnosticTitle`)}</div>
      <div className="text-[var(--text-secondary)]">{t(`${k}.diagnosticBoundary`)}</div>
      {diagnostics.map((diagnostic, i) => {
        const rows: [string, string | undefined][] = [
          ['diagnosticStage', stageText(diagnostic.diagnosticStage) ?? knownText(t, exists, 'diagnosticRoles', diagnostic.role)],
          ['diagnosticCategory', knownText(t, exists, 'diagnosticCategories', diagnostic.category)],
          [
            'diagnosticPartialWrites',
            typeof diagnostic.partialWriteCount === 'number' ? t(`${k}.diagnosticPartialWritesValue`, { count: diagnostic.partialWriteCount }) : undefined,
          ],
          ['diagnosticCode', text(diagnostic.code) || undefined],
          ['diagnosticModel', text(diagnostic.modelId) || undefined],
          ['diagnosticProvider', text(diagnostic.providerId) || undefined],
          ['diagnosticRequest', text(diagnostic.providerRequestId) || undefined],
        ];
        // What the user can do about it: the cause the system knows, else the interface's hint for a failed provider call.
        const causeKey = `${k}.diagnosticCauses.${text(diagnostic.cause)}`;
        const hintKey = `errorHints.ai.${text(diagnostic.hint)}`;
        const cause = text(diagnostic.cause) && exists(causeKey) ? text(diagnostic.cause) : undefined;
        return (
          <div key={text(diagnostic.id) || i} className="flex flex-col gap-1">
            {cause ? (
              <div className="flex flex-col items-start gap-1.5" data-testid="agent-diagnostic-cause">
                <p className="text-sm">{t(causeKey)}</p>
                {cause === 'api-key-missing' ? (
                  <UiButton size="sm" variant="primary" data-testid="agent-diagnostic-settings" onClick={() => openSettingsDialog({ category: 'providers' })}>
                    {t('settings.openProvidersSettings')}
                  </UiButton>
                ) : null}
              </div>
            ) : text(diagnostic.hint) && exists(hintKey) ? (
              <p data-testid="agent-diagnostic-hint">{t(hintKey)}</p>
            ) : null}
            <dl className="grid grid-cols-[auto_1fr] gap-x-2 gap-y-0.5">
              {rows
                .filter((row): row is [string, string] => row[1] !== undefined)
                .map(([label, value]) => (
                  <div key={label} className="contents">
                    <dt className="text-[var(--text-secondary)]">{t(`${k}.${label}`)}</dt>
                    <dd className="break-all">{value}</dd>
                  </div>
                ))}
            </dl>
          </div>
        );
      })}
    </section>
  );
}
