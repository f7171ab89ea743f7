// The agent's side panel inside the open project: header with the thread list
// toggle, the memory and library popovers, the timeline with the checklist,
// the authorisation overview, the turns and the confirmation cards, then the
// error lines, the model picker, the composer and the focus line.
import { BookOpen, Brain, Library, ListTree, Plus, X } from 'lucide-react';
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { translate } from '../../shell/i18n';
import { ConfirmDialog, UiCutText, UiIconButton } from '../../shell/ui';
import { useZezazeStore } from '../../zezaze';
import { count_agent_generations_in_flight } from '../runtime/thread/turnSummaries';
import { AgentConfirmationCard } from './AgentConfirmationCard';
import { AgentModelPicker } from './AgentModelPicker';
import { AgentThreadList } from './AgentThreadList';
import { AgentComposer } from './attachments/AgentComposer';
import { catalogueModels } from './pageRuntime';
import { focusLine, grantLines, panelKey } from './panelRules';
import { LocalKnowledgePanel } from './knowledge/LocalKnowledgePanel';
import { ReviewedSkillLibraryPanel } from './ReviewedSkillLibraryPanel';
import { AgentTimelineList } from './timeline/AgentTimelineList';
import { useFollowNewest } from './timeline/followNewest';
import { CommanderTodoList } from './timeline/CommanderTodoList';
import { ProjectMemoryPanel, shownMemoryCount } from './timeline/ProjectMemoryPanel';
import { newestTodoPlan } from './timeline/todoPlan';
import { useAgentPanel, type AgentPanelModel } from './useAgentPanel';

export function AgentPanel({ onClose }: { onClose?: () => void }) {
  const model = useAgentPanel();
  if (!model.projectId) return null;
  return <AgentPanelView model={model} projectId={model.projectId} {...(onClose ? { onClose } : {})} />;
}

const popoverClass =
  'absolute right-2 top-12 z-10 max-h-[70vh] overflow-y-auto rounded-[var(--ui-radius-lg)] border border-[var(--border-soft)] bg-[var(--surface)] p-3 shadow-[var(--shadow-lg)]';

interface ViewProps {
  model: AgentPanelModel;
  projectId: string;
}

function AgentPanelView({ model, projectId, onClose }: ViewProps & { onClose?: () => void }) {
  const { t } = useTranslation();
  const [deleting, setDeleting] = useState<string | null>(null);
  const thread = model.current?.thread;
  const plan = newestTodoPlan(model.projections);
  const timeline = useRef<HTMLDivElement>(null);
  const timelineContent = useRef<HTMLDivElement>(null);
  useFollowNewest(timeline, timelineContent, thread?.id ?? null, model.projections.length);

  return (
    <div
      className="relative flex h-full flex-col rounded-[var(--ui-radius-xl)] border border-[var(--border-soft)] bg-[image:var(--surface-gradient)] text-[var(--text)] shadow-[var(--shadow-lg)]"
      data-testid="agent-panel"
    >
      <PanelHeader model={model} {...(onClose ? { onClose } : {})} />
      <PanelPopovers model={model} projectId={projectId} />

      {!model.listCollapsed ? (
        <div className="max-h-[45%] overflow-y-auto border-b border-[var(--border-soft)] p-2">
          <AgentThreadList
            threads={model.threads}
            currentId={thread?.id ?? null}
            busy={model.busy}
            onCreate={() => {
              model.setListCollapsed(true);
              void model.createThread();
            }}
            onSelect={(id) => void model.selectThread(id)}
            onRename={(id, title) => void model.changeThread(id, { title })}
            onPin={(id, pinned) => void model.changeThread(id, { isPinned: pinned })}
            onArchive={(id) => void model.archiveThread(id)}
            onRestore={(id) => void model.changeThread(id, { archivedAt: null })}
            onDelete={(id) => setDeleting(id)}
          />
        </div>
      ) : null}

      <div ref={timeline} className="min-h-0 flex-1 overflow-y-auto" data-testid="agent-timeline">
        <div ref={timelineContent} className="flex flex-col gap-3 p-3">
          {!thread ? (
            <div className="text-sm text-[var(--text-secondary)]" data-testid="agent-opening">
              {t(`${panelKey}.loading`)}
            </div>
          ) : (
            <>
              {plan ? <CommanderTodoList plan={plan} /> : null}
              <AuthorizationOverview model={model} />
              <AgentTimelineList projectId={projectId} projections={model.projections} busy={model.busy} onNodeChoice={model.chooseNode} />
              {model.awaiting.map((pending, index) => (
                <AgentConfirmationCard
                  key={pending.actionId}
                  pending={pending}
                  busy={model.busy}
                  autoOpen={index === 0}
                  onDecision={(actionId, decision, selection) => model.decide(actionId, decision, selection)}
                />
              ))}
              {model.projections.length === 0 && model.awaiting.length === 0 ? (
                <div className="text-sm text-[var(--text-secondary)]" data-testid="agent-empty">
                  {t(`${panelKey}.empty`)}
                </div>
              ) : null}
            </>
          )}
        </div>
      </div>

      <PanelFooter model={model} />

      <ConfirmDialog
        isOpen={deleting !== null}
        onClose={() => setDeleting(null)}
        onConfirm={async () => {
          const id = deleting;
          setDeleting(null);
          if (id) await model.deleteThread(id);
        }}
        title={t(`${panelKey}.deleteTask`)}
        message={t(`${panelKey}.deleteTaskConfirm`)}
      />
    </div>
  );
}

/** The thread list toggle, the thread's title (opening its memory), the libraries, a new task and closing. */
function PanelHeader({ model, onClose }: { model: AgentPanelModel; onClose?: () => void }) {
  const { t } = useTranslation();
  const thread = model.current?.thread;
  return (
    <header className="flex items-center gap-1 border-b border-[var(--border-soft)] px-2 py-2">
      <UiIconButton className="!h-7 !w-7" aria-label={t(`${panelKey}.taskListTitle`)} data-testid="agent-thread-toggle" onClick={() => model.setListCollapsed(!model.listCollapsed)}>
        <ListTree size={14} />
      </UiIconButton>
      <button
        type="button"
        className="flex min-w-0 flex-1 items-center gap-1 truncate text-left text-sm font-semibold"
        aria-label={t(`${panelKey}.openProjectMemory`)}
        data-testid="agent-thread-title"
        onClick={() => model.openPopover('memory')}
      >
        <Brain size={14} className="shrink-0" />
        <UiCutText text={thread?.title ?? t('zezazeAgent.v2.title')} />
        <span className="shrink-0 text-xs font-normal text-[var(--text-tertiary)]" data-testid="agent-memory-count">
          {t(`${panelKey}.memoryCount`, { count: shownMemoryCount(model.memory) })}
        </span>
      </button>
      {model.showLibraries ? (
        <>
          <UiIconButton className="!h-7 !w-7" aria-label={t('zezazeAgent.v2.timeline.localKnowledge.open')} onClick={() => model.openPopover('knowledge')}>
            <BookOpen size={14} />
          </UiIconButton>
          <UiIconButton className="!h-7 !w-7" aria-label={t('zezazeAgent.v2.timeline.reviewedSkills.open')} onClick={() => model.openPopover('skills')}>
            <Library size={14} />
          </UiIconButton>
        </>
      ) : null}
      <UiIconButton className="!h-7 !w-7" aria-label={t(`${panelKey}.newTask`)} data-testid="agent-new-task" disabled={model.busy} onClick={() => void model.createThread()}>
        <Plus size={14} />
      </UiIconButton>
      {onClose ? (
        <UiIconButton className="!h-7 !w-7" aria-label={t('common.close')} onClick={onClose}>
          <X size={14} />
        </UiIconButton>
      ) : null}
    </header>
  );
}

/** The project memory, the reviewed skills and the local knowledge, at most one open. */
function PanelPopovers({ model, projectId }: ViewProps) {
  return (
    <>
      {model.memoryOpen ? (
        <div className={popoverClass} style={{ width: 380 }} data-testid="agent-memory-popover">
          <ProjectMemoryPanel
            entries={model.memory}
            editing={model.editing}
            onEdit={model.setEditing}
            onActivate={(id) => void model.mutateMemory({ kind: 'activate', id })}
            onRevoke={(id) => void model.mutateMemory({ kind: 'revoke', id })}
            onSetGovernance={(id, change) => void model.mutateMemory({ kind: 'governance', id, change })}
            onClose={() => model.openPopover('memory')}
            onSaveCorrection={(correction) => void model.mutateMemory({ kind: 'correct', ...correction })}
          />
        </div>
      ) : null}
      {model.skillsOpen ? (
        <div className={popoverClass} style={{ width: 420 }}>
          <ReviewedSkillLibraryPanel projectId={projectId} />
        </div>
      ) : null}
      {model.knowledgeOpen ? (
        <div className={popoverClass} style={{ width: 440 }}>
          <LocalKnowledgePanel projectId={projectId} />
        </div>
      ) : null}
    </>
  );
}

/** The thread's active grants, what they spent and have left, and the awaiting count; shown while any of them is. */
function AuthorizationOverview({ model }: { model: AgentPanelModel }) {
  const { t, i18n } = useTranslation();
  const overview = model.overview;
  if (overview.activeGrantCount === 0 && model.awaiting.length === 0) return null;
  // Without an active grant nothing was spent in any currency: the policy's own is shown.
  const currency = overview.activeGrantCount > 0 ? overview.currency : 'CNY';
  const timeFormat = (ms: number) => new Intl.DateTimeFormat(i18n.language, { dateStyle: 'short', timeStyle: 'short' }).format(ms);
  return (
    <section className="rounded border border-[var(--border-soft)] p-2 text-xs" data-testid="agent-authorization-overview">
      <div className="flex items-center justify-between font-semibold">
        <span>{t(`${panelKey}.authorizationOverviewTitle`)}</span>
        {overview.activeGrantCount > 0 ? (
          <button type="button" disabled={model.busy} onClick={() => void model.revokeGrants()} className="rounded px-1.5 hover:bg-[var(--surface-hover)]">
            {t(`${panelKey}.authorizationRevoke`)}
          </button>
        ) : null}
      </div>
      <div>{t(`${panelKey}.authorizationActive`, { count: overview.activeGrantCount })}</div>
      <div>{t(`${panelKey}.authorizationSpent`, { amount: overview.spent.toFixed(2), currency })}</div>
      <div>{t(`${panelKey}.authorizationRemaining`, { amount: overview.remaining.toFixed(2), currency })}</div>
      {model.awaiting.length > 0 ? <div>{t(`${panelKey}.authorizationPending`, { count: model.awaiting.length })}</div> : null}
      {overview.activeGrants.map((grant, index) => (
        <ul key={String(grant.grantId ?? index)} className="mt-1 list-disc pl-4">
          {grantLines(grant, translate, timeFormat).map((line) => (
            <li key={line}>{line}</li>
          ))}
        </ul>
      ))}
    </section>
  );
}

/** The error line, the model picker, the waiting generations, the composer and the focus line. */
function PanelFooter({ model }: { model: AgentPanelModel }) {
  const { t } = useTranslation();
  const nodes = useZezazeStore((s) => s.nodes);
  const selected = nodes.filter((n) => n.selected);
  const thread = model.current?.thread;
  const waiting = thread ? count_agent_generations_in_flight(nodes, thread.id) : 0;
  const currentModel = thread ? catalogueModels().find((m) => m.id === thread.model) : undefined;
  return (
    <footer className="flex flex-col gap-1.5 border-t border-[var(--border-soft)] p-2">
      {model.panelError ? (
        <div className="text-xs text-[var(--danger)]" role="alert" data-testid="agent-panel-error">
          {model.panelError}
        </div>
      ) : null}
      {thread ? (
        <AgentModelPicker
          key={thread.id}
          thread={thread}
          busy={model.busy}
          focusOn={model.focusOn}
          selectedCount={selected.length}
          onChange={(changes) => void model.selectModel(changes)}
          onFocusChange={model.setFocusOn}
        />
      ) : null}
      {waiting > 0 ? <div className="text-xs text-[var(--text-secondary)]">{t(`${panelKey}.externalGenerationWaiting`, { count: waiting })}</div> : null}
      <AgentComposer
        text={model.composerText}
        onTextChange={model.setComposerText}
        attachments={model.attachments}
        onAttachmentsChange={model.setAttachments}
        error={model.composerError}
        onErrorChange={model.setComposerError}
        busy={model.busy}
        onSend={() => void model.send()}
        onStop={model.stop}
        inputCapabilities={currentModel?.capabilities ?? []}
        placeholder={t('zezazeAgent.v2.task.placeholder')}
        sendTitle={t(waiting > 0 ? 'zezazeAgent.v2.task.sendWhileGenerationTracked' : 'zezazeAgent.v2.task.send')}
      />
      {model.focusOn ? (
        <div className="text-xs text-[var(--text-secondary)]" data-testid="agent-focus-line">
          {focusLine(
            selected.map((n) => model.nodeName(n.id)),
            translate,
          )}
        </div>
      ) : null}
    </footer>
  );
}
