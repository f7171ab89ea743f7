// The storyboard workbench card and its dialog: the shot list and shot
// design (every change a commit that carries the bridges), approval, the
// production stages with their candidates and acceptance, and the check of a
// newer script.
import { Handle, NodeResizer, Position } from '@xyflow/react';
import { ChevronDown, ChevronUp, Lock, LockOpen, Trash2, X } from 'lucide-react';
import { memo, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { ColorLabelMenu, ConfirmDialog, UiButton, UiCheckbox, UiChipButton, UiIconButton, UiInput, UiTextAreaField, useNodeColorMenu } from '../../shell/ui';
import { getVideoModel } from '../../generation';
import { reconcileWorkbenchResults } from '../../library';
import { buildStoryboardShotRevisionRequest, colorLabels, findNodeOfType, nodeTitle, useProjectStore, useZezazeStore, zezazeNodeRequestQueue, zezazeViewportController, type ZezazeNode, type NodeCardProps } from '../../zezaze';
import { approveFormalRevision } from '../approvals';
import {
  activeOf,
  applyRowUserEdit,
  countProductionProgress,
  countReviewCandidates,
  countStaleRows,
  createProductionRow,
  getRowCurrentStage,
  getRowProduction,
  getRowStage,
  getStaleStages,
  productionStages,
  setRowFieldProtection,
  sortRowsByAttention,
  updateRowProduction,
  type ProductionRow,
  type ProductionRowField,
  type ProductionStage,
  type ProductionTable,
} from '../model';
import { ImpactReportPanel, buildImpactReport, type ImpactReport } from '../neighbours/impactReport';
import { inspectStoryboardWorkbenchStructure, repairStoryboardWorkbenchOwnership } from '../shotBridges';
import { checkWorkbenchScriptUpdate, keepCurrentScriptPlan, newerScriptRevision, scriptSourceStatus, type ScriptUpdateCheck, type ScriptUpdateChoices } from '../scriptUpdates';
import {
  acceptWorkbenchResult,
  applyScriptUpdateFromNode,
  commitWorkbenchRows,
  createKeyframeDraft,
  createStoryboardDraft,
  createVideoDraft,
  restoreWorkbenchRevision,
} from '../workbenchActions';
import { summarizeFailures, workbenchFieldEditors, workbenchGenerationFailures, type GenerationFailure } from '../workbench';
import { Layer } from './CreativeDocumentNode';
import { EditableTitle } from './EditableTitle';
import { ScriptUpdatePanel } from './ScriptUpdatePanel';
import { WorkbenchProduction, type DraftNotice } from './WorkbenchProduction';

export const workbenchCardSize = { minWidth: 330, minHeight: 230, maxWidth: 1100, maxHeight: 960, defaultWidth: 390, defaultHeight: 290 };
export const openWorkbenchEvent = 'zezaze:open-production-workbench';

/** The fields edited on one line; the others take several. */
const singleLineFields = new Set<string>(['durationSeconds', 'shotSize', 'camera', 'scene']);
/** The small square buttons of a shot row. */
const rowAction = '!h-7 !w-7 shrink-0';

const stageList = (stages: readonly ProductionStage[], t: (k: string) => string) => stages.map((s) => t(`node.productionTable.stage.${s}`)).join(' / ');
const text = (v: unknown) => (typeof v === 'string' ? v : '');

const store = () => useZezazeStore.getState();
const locate = (nodeId: string) => {
  store().setSelectedNode(nodeId);
  zezazeViewportController.locateNode(nodeId);
};

export const StoryboardWorkbenchNode = memo(function StoryboardWorkbenchNode({ id, data, selected, width, height }: NodeCardProps<'storyboardWorkbenchNode'>) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const [tab, setTab] = useState<'design' | 'production'>('design');
  const [viewId, setViewId] = useState<string | null>(null);
  const [selectedRowId, setSelectedRowId] = useState<string | null>(null);
  const [query, setQuery] = useState('');
  const [busy, setBusy] = useState<Partial<Record<ProductionStage | 'approve', boolean>>>({});
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [deleting, setDeleting] = useState<ProductionRow | null>(null);
  const [update, setUpdate] = useState<{ check?: ScriptUpdateCheck; none?: boolean; choices: ScriptUpdateChoices }>({ choices: {} });
  const [updatedDraft, setUpdatedDraft] = useState(false);
  const [impact, setImpact] = useState<ImpactReport | null>(null);
  const [picker, setPicker] = useState<string[] | null>(null);
  const [notice, setNotice] = useState<DraftNotice | undefined>();
  const [revising, setRevising] = useState<string | null>(null);
  const seenTrigger = useRef(0);
  const reselectSeen = useRef(false);
  const table = data;
  const active = activeOf(table);
  const inView = table.revisions.find((r) => r.id === viewId) ?? active;
  const editable = !!inView && inView.id === active?.id;
  const formal = !!inView && table.approvedRevisionId === inView.id;
  const rows = inView?.rows ?? [];
  const progress = countProductionProgress(table, inView);
  const reviews = countReviewCandidates(table, inView);
  const stale = countStaleRows(table, inView);
  const label = typeof data.colorLabel === 'string' ? colorLabels[data.colorLabel as keyof typeof colorLabels] : undefined;
  const colorMenu = useNodeColorMenu(
    () => store().setSelectedNode(id),
    (colorLabel) => store().updateNodeData(id, { colorLabel }),
  );
  const failuresKey = useZezazeStore((s) => JSON.stringify(inView ? workbenchGenerationFailures(s.nodes, id, inView.id) : []));
  const failures = useMemo(() => JSON.parse(failuresKey) as GenerationFailure[], [failuresKey]);
  const binding = inView?.scriptSourceBindings?.[0];
  const source = useZezazeStore((s) => (binding ? findNodeOfType(s.nodes, binding.sourceNodeId, 'creativeScriptNode') : undefined));
  const sourceDoc = source?.data;
  const sourceMode = binding && sourceDoc ? scriptSourceStatus(binding, sourceDoc, table.sourceReviewDecisions ?? []) : undefined;
  const sourceTitle = source ? (sourceDoc && activeOf(sourceDoc)?.title) || nodeTitle('creativeScriptNode', source.data) : '';
  const listed = useMemo(() => {
    const q = query.trim().toLowerCase();
    const ordered = sortRowsByAttention(table, rows);
    return q ? ordered.filter((r) => [r.shotNumber, r.scene, r.visualDescription, r.dialogue].join(' ').toLowerCase().includes(q)) : ordered;
  }, [table, rows, query]);
  const row = listed.find((r) => r.id === selectedRowId) ?? listed[0];
  const setError = (key: string, message: string) => setErrors((e) => ({ ...e, [key]: message }));

  const openDialog = (nextTab: 'design' | 'production', rowId?: string) => {
    setTab(nextTab);
    setViewId(null);
    setSelectedRowId(rowId ?? null);
    setOpen(true);
  };

  // Another part of the interface (a storyboard guide) asks for this workbench's production progress.
  useEffect(() => {
    const onOpen = (event: Event) => {
      if ((event as CustomEvent<{ nodeId?: string }>).detail?.nodeId !== id) return;
      locate(id);
      openDialog('production');
    };
    window.addEventListener(openWorkbenchEvent, onOpen);
    return () => window.removeEventListener(openWorkbenchEvent, onOpen);
  }, [id]);

  // While the dialog is open a "storyboard" workbench gets back ownership edges it lost.
  useEffect(() => {
    if (!open || data.creativeProjectKind !== 'storyboard') return;
    const { nodes, edges, applyAtomicZezazeChange } = store();
    if (inspectStoryboardWorkbenchStructure(nodes, edges, id).missingOwnershipBridgeIds.length === 0) return;
    const repaired = repairStoryboardWorkbenchOwnership(nodes, edges, id);
    if (repaired.status === 'prepared') applyAtomicZezazeChange(repaired.nodes, repaired.edges, `repair-storyboard-ownership-${id}-${crypto.randomUUID()}`);
  }, [open, data, id]);

  // While the dialog is open, finished drafts bound to this workbench are written back without an undo step.
  useEffect(() => {
    if (!open) return;
    const run = () => {
      const { nodes } = store();
      const self = nodes.find((n) => n.id === id);
      const next = self ? reconcileWorkbenchResults(nodes, id) : undefined;
      if (self && next && next !== self.data) store().updateNodeData(id, next, { history: 'skip' });
    };
    run();
    return useZezazeStore.subscribe((s, before) => {
      if (s.nodes !== before.nodes) run();
    });
  }, [open, id]);

  // The shot picker opens when the trigger moves, or once per opening for a grid bridge choosing its shots again.
  const trigger = typeof data.draftSelectionTrigger === 'number' ? data.draftSelectionTrigger : 0;
  const reselecting = typeof data.reselectBridgeNodeId === 'string' && data.reselectBridgeNodeId !== '';
  useEffect(() => {
    if (!open) {
      reselectSeen.current = false;
      return;
    }
    const moved = trigger > 0 && trigger !== seenTrigger.current;
    const reselect = trigger > 0 && reselecting && !reselectSeen.current;
    seenTrigger.current = trigger;
    if (!moved && !reselect) return;
    reselectSeen.current = true;
    setTab('production');
    setPicker([row?.id ?? rows[0]?.id].filter((x): x is string => !!x));
  }, [open, trigger, reselecting]);
  const closePicker = () => {
    setPicker(null);
    if (trigger !== 0 || reselecting) store().updateNodeData(id, { draftSelectionTrigger: 0, reselectBridgeNodeId: undefined }, { history: 'skip' });
  };

  const commit = (next: ProductionRow[], fieldPatch?: { rowId: string; patch: Record<string, unknown> }) => {
    setViewId(null);
    setImpact(null);
    setError('commit', commitWorkbenchRows(id, next, { fieldPatch }) ? '' : t('node.productionTable.commitRejected'));
  };
  const edit = (target: ProductionRow, patch: Partial<ProductionRow>) => {
    const edited = applyRowUserEdit(target, patch);
    if (edited === target) return;
    commit(
      rows.map((r) => (r.id === target.id ? edited : r)),
      { rowId: target.id, patch },
    );
  };
  const move = (target: ProductionRow, by: number) => {
    const index = rows.findIndex((r) => r.id === target.id);
    if (!rows[index + by]) return;
    const next = [...rows];
    [next[index], next[index + by]] = [next[index + by]!, next[index]!];
    commit(next);
  };
  const approve = async () => {
    if (busy.approve) return;
    setBusy((b) => ({ ...b, approve: true }));
    setError('approve', '');
    try {
      await approveFormalRevision({ nodeId: id, confirmedByUser: true, entryPoint: 'node-button' });
      setUpdatedDraft(false);
    } catch {
      setError('approve', t('project.confirmation.saveFailed'));
    } finally {
      setBusy((b) => ({ ...b, approve: false }));
    }
  };
  const accept = async (stage: ProductionStage, candidateId: string) => {
    if (busy[stage] || !row) return;
    setBusy((b) => ({ ...b, [stage]: true }));
    setError(stage, '');
    try {
      await acceptWorkbenchResult(stage, id, row.id, candidateId);
    } catch (e) {
      const message = e instanceof Error ? e.message : '';
      setError(stage, /candidate|target/i.test(message) ? t(`node.productionTable.${stage}CandidateUnavailable`) : t('project.confirmation.saveFailed'));
    } finally {
      setBusy((b) => ({ ...b, [stage]: false }));
    }
  };
  const draftMade = (nodeId: string | undefined, kind: 'keyframe' | 'video', target: ProductionRow) => {
    if (nodeId) setNotice({ nodeId, kind, rowId: target.id, shotNumber: target.shotNumber });
  };
  const sourceOf = () => {
    const first = active?.scriptSourceBindings?.[0];
    const doc = first ? findNodeOfType(store().nodes, first.sourceNodeId, 'creativeScriptNode') : undefined;
    const newer = first && doc ? newerScriptRevision(first, doc.data) : undefined;
    return { binding: first, newer };
  };
  const checkUpdates = () => {
    const { binding: first, newer } = sourceOf();
    const check = first && newer ? checkWorkbenchScriptUpdate(table, first.sourceNodeId, newer) : undefined;
    setUpdate({ check, none: !check, choices: {} });
  };
  const applyUpdate = async (structure: boolean) => {
    const { newer } = sourceOf();
    if (!update.check || !newer) return;
    try {
      await applyScriptUpdateFromNode(id, update.check, newer, update.choices, structure);
      setUpdate({ choices: {} });
      setViewId(null);
      setUpdatedDraft(true);
    } catch {
      // The check panel stays as it was.
    }
  };
  const sendRevision = () => {
    const project = useProjectStore.getState().currentProject;
    const node = store().nodes.find((n) => n.id === id);
    if (!project || !node || !row || !revising?.trim()) return;
    try {
      zezazeNodeRequestQueue.enqueue(buildStoryboardShotRevisionRequest(project.id, node, store().edges, row.id, revising));
      setRevising(null);
    } catch {
      // The shot or the workbench changed meanwhile; the form stays open.
    }
  };

  const shownWidth = Math.max(workbenchCardSize.minWidth, Math.round(width ?? workbenchCardSize.defaultWidth));
  const shownHeight = Math.max(workbenchCardSize.minHeight, Math.round(height ?? workbenchCardSize.defaultHeight));
  const totalDuration = rows.reduce((sum, r) => sum + (Number.isFinite(r.durationSeconds) ? r.durationSeconds : 0), 0);
  const stageLine = (r: ProductionRow) => {
    const focus = getRowCurrentStage(table, r);
    return `${t(`node.productionTable.stage.${focus.stage}`)} · ${t(`node.production.shotStatus.${focus.status}`)}`;
  };
  const failureSummary = summarizeFailures(failures);
  const staleStages = productionStages.filter((s) => stale.stageCounts[s] > 0);
  const queues = [
    reviews.shotCount > 0 && {
      key: 'review',
      title: t('node.productionTable.reviewQueue.title'),
      description: t('node.productionTable.reviewQueue.description', { shots: reviews.shotCount, candidates: reviews.candidateCount }),
      action: t('node.productionTable.reviewQueue.action'),
      open: () => openDialog('production'),
    },
    stale.shotCount > 0 && {
      key: 'outdated',
      title: t('node.productionTable.outdatedProductionQueue.title'),
      description: t('node.productionTable.outdatedProductionQueue.description', { results: stale.stageCount, shots: stale.shotCount, stages: stageList(staleStages, t) }),
      action: t('node.productionTable.outdatedProductionQueue.action'),
      open: () => openDialog('production', stale.rowIds[0]),
    },
    failures.length > 0 && {
      key: 'failure',
      title: t('node.productionTable.generationFailureQueue.title'),
      description: t('node.productionTable.generationFailureQueue.description', { stages: stageList(failureSummary.stages, t), shots: failureSummary.shotCount }),
      action: t('node.productionTable.generationFailureQueue.action'),
      open: () => openDialog('production', failures[0]!.rowIds[0]),
    },
    sourceMode === 'outdated' && {
      key: 'source',
      title: t('node.productionTable.sourceUpdateNotice.title'),
      description: t('node.productionTable.sourceUpdateNotice.description'),
      action: t('node.productionTable.sourceUpdateNotice.action'),
      open: () => {
        openDialog('design');
        checkUpdates();
      },
    },
  ].filter((q): q is Exclude<typeof q, false> => !!q);
  const rowFailures = row ? failures.filter((f) => f.rowIds.includes(row.id)) : [];
  const anyStoryboardCandidates = rows.some((r) => getRowStage(table, r, 'storyboard').candidateRefs.length > 0);
  const rowStale = row ? getStaleStages(table, row) : [];
  const errorLines = ['commit', 'grid', 'approve', ...productionStages].map((k) => errors[k]).filter(Boolean);

  return (
    <div
      className={`zezaze-note production-card${selected ? ' node-shadow-selected' : ''}`}
      style={{ width: shownWidth, height: shownHeight, borderColor: label?.hex }}
      data-testid="zezaze-node"
      data-node-type="storyboardWorkbenchNode"
      onClick={() => store().setSelectedNode(id)}
      onDoubleClick={() => openDialog('design')}
      onContextMenu={colorMenu.open}
    >
      <NodeResizer isVisible={selected === true} minWidth={workbenchCardSize.minWidth} minHeight={workbenchCardSize.minHeight} maxWidth={workbenchCardSize.maxWidth} maxHeight={workbenchCardSize.maxHeight} />
      <Handle type="target" id="target" position={Position.Left} />
      <div className="zezaze-note__title">
        {label ? <span className="zezaze-card__label" style={{ background: label.hex }} /> : null}
        <EditableTitle value={nodeTitle('storyboardWorkbenchNode', data)} onCommit={(title) => store().updateNodeData(id, { displayName: title.trim() })} testId="workbench-title" />
      </div>
      {colorMenu.at ? (
        <ColorLabelMenu position={colorMenu.at} labels={colorLabels} current={typeof data.colorLabel === 'string' ? data.colorLabel : undefined} onChoose={colorMenu.choose} onClose={colorMenu.close} />
      ) : null}
      <div className="production-card__body">
        <div className="production-card__meta">
          <span>{t('node.productionTable.shots')}: {rows.length}</span>
          <span>{t('node.productionTable.duration')}: {totalDuration}s</span>
          <span>{t('node.productionTable.accepted')}: {progress.acceptedShotCount}</span>
        </div>
        <div className="production-card__meta">
          <span className={formal ? 'is-approved' : 'is-draft'} data-testid="workbench-version">
            {t(formal ? 'node.productionTable.formalVersion' : 'node.productionTable.draftVersion')}
          </span>
          <span>{t('node.productionTable.scriptSourceCount', { count: inView?.scriptSourceBindings?.length ?? 0 })}</span>
        </div>
        {source && sourceMode ? (
          <div className="production-card__meta">
            <button
              type="button"
              className="nodrag"
              data-tooltip={t('node.productionTable.viewSource', { title: sourceTitle })}
              onClick={(e) => {
                e.stopPropagation();
                locate(source.id);
              }}
              data-testid="workbench-source"
            >
              {t('node.productionTable.primaryScriptSource', { title: sourceTitle })}
            </button>
            <span className={sourceMode === 'formal' ? 'is-approved' : 'is-draft'} data-testid="workbench-source-mode">
              {t(`node.productionTable.scriptSourceMode.${sourceMode}`)}
            </span>
          </div>
        ) : null}
        {queues.slice(0, 4).map((q) => (
          <button
            type="button"
            key={q.key}
            className="production-card__queue nodrag"
            onClick={(e) => {
              e.stopPropagation();
              q.open();
            }}
            data-testid={`workbench-queue-${q.key}`}
          >
            <b>{q.title}</b> <span>{q.description}</span> <u>{q.action}</u>
          </button>
        ))}
        {progress.videoCandidateCount > 0 ? (
          <div className={reviews.shotCount > 0 ? 'is-draft' : ''}>
            {t('node.productionTable.videoProgressSummary', { accepted: progress.acceptedShotCount, review: progress.reviewShotCount, candidates: progress.videoCandidateCount })}
          </div>
        ) : null}
        <ul className="production-card__list">
          {rows.length === 0 ? <li>{t('node.productionTable.empty')}</li> : null}
          {rows.slice(0, 4).map((r) => (
            <li key={r.id} data-testid="workbench-card-row">
              <b>{r.shotNumber || '—'}</b> {r.visualDescription || t('node.productionTable.emptyShot')}{' '}
              <i className={`is-status-${getRowCurrentStage(table, r).status}`}>{stageLine(r)}</i>
            </li>
          ))}
        </ul>
        <div className="production-card__hint">{t('node.productionTable.openHint')}</div>
      </div>
      <Handle type="source" id="source" position={Position.Right} />
      {open && inView ? (
        <Layer onClose={() => setOpen(false)} testId="workbench-dialog" className="production-dialog--workbench">
          <header className="production-dialog__header">
            <div>
              <h2>{nodeTitle('storyboardWorkbenchNode', data)}</h2>
              <span className="production-muted">
                {[t('node.productionTable.defaultTitle'), t(`node.production.status.${inView.status}`), t('node.productionTable.scriptSourceCount', { count: inView.scriptSourceBindings?.length ?? 0 })].join(' · ')}
              </span>
            </div>
            <UiButton
              size="sm"
              onClick={() => {
                const { nodes, edges } = store();
                setImpact(impact ? null : buildImpactReport({ nodeId: id, revisionId: inView.id }, nodes, edges, (n) => nodeTitle(n.type ?? '', n.data)));
              }}
              data-testid="inspect-impact"
            >
              {t('zezazeAgent.v2.impact.inspect')}
            </UiButton>
            <UiButton size="sm" onClick={checkUpdates} data-testid="check-script-update">{t('node.productionTable.checkScriptUpdate')}</UiButton>
            <UiIconButton className="!h-8 !w-8" onClick={() => setOpen(false)} aria-label={t('common.close')} data-tooltip={t('common.close')} data-testid="workbench-close">
              <X size={16} />
            </UiIconButton>
          </header>
          {impact ? (
            <ImpactReportPanel
              report={impact}
              onLocate={(nodeId) => {
                locate(nodeId);
                setOpen(false);
              }}
              onBack={() => setImpact(null)}
            />
          ) : null}
          <section className="production-dialog__revisions">
            <h3>{t('node.productionTable.revisionHistory')}</h3>
            {[...table.revisions].reverse().map((r) => (
              <UiChipButton
                key={r.id}
                active={r.id === inView.id}
                className="!h-8 text-[length:var(--text-sm)]"
                onClick={() => {
                  setViewId(r.id);
                  setImpact(null);
                }}
                data-testid="workbench-revision"
              >
                {t('node.productionTable.revision', { number: table.revisions.indexOf(r) + 1, status: t(`node.production.status.${r.status}`) })}
              </UiChipButton>
            ))}
            {!editable ? (
              <>
                <span className="production-muted">{t('node.productionTable.viewOnlyRevision')}</span>
                <UiButton
                  size="sm"
                  onClick={() => {
                    setError('commit', restoreWorkbenchRevision(id, inView.id) ? '' : t('node.productionTable.commitRejected'));
                    setViewId(null);
                  }}
                >
                  {t('node.productionTable.restoreAsDraft')}
                </UiButton>
              </>
            ) : null}
            <UiButton
              size="sm"
              className="ml-auto"
              disabled={!editable}
              onClick={() => store().updateNodeData(id, { draftSelectionTrigger: trigger + 1, reselectBridgeNodeId: undefined }, { history: 'skip' })}
              data-testid="open-grid-picker"
            >
              {t('node.productionTable.createStoryboardDraft')}
            </UiButton>
          </section>
          {update.none ? <div className="production-box">{t('node.productionTable.noScriptUpdate')}</div> : null}
          {update.check ? (
            <ScriptUpdatePanel
              check={update.check}
              rows={active?.rows ?? []}
              newer={sourceOf().newer}
              choices={update.choices}
              onChoose={(choices) => setUpdate({ ...update, choices })}
              onApply={(structure) => void applyUpdate(structure)}
              onKeep={() => {
                const check = update.check!;
                store().updateNodeData(id, keepCurrentScriptPlan(table, check.sourceNodeId, check.toRevisionId, Date.now()));
                setUpdate({ choices: {} });
              }}
            />
          ) : null}
          {updatedDraft && editable && !formal ? (
            <div className="production-box" data-testid="updated-draft-ready">
              <b>{t('node.productionTable.scriptUpdateDraftReady.title')}</b> {t('node.productionTable.scriptUpdateDraftReady.description')}
            </div>
          ) : null}
          {picker ? (
            <section className="production-box" data-testid="grid-picker">
              <b>{t('node.productionTable.storyboardDraftTitle')}</b>
              <div>{t('node.productionTable.storyboardDraftHint')}</div>
              {rows.map((r) => (
                <label key={r.id} className="production-editor__row">
                  <UiCheckbox
                    checked={picker.includes(r.id)}
                    onCheckedChange={() => setPicker(picker.includes(r.id) ? picker.filter((x) => x !== r.id) : picker.length < 9 ? [...picker, r.id] : picker)}
                    data-testid="grid-pick"
                  />
                  {t('node.productionTable.shotDetail', { shot: r.shotNumber || '—' })} {r.visualDescription || t('node.productionTable.emptyShot')}
                </label>
              ))}
              <div>{t('node.productionTable.storyboardDraftCount', { count: picker.length })}</div>
              <UiButton size="sm" onClick={closePicker}>{t('common.cancel')}</UiButton>
              <UiButton
                size="sm"
                variant="primary"
                disabled={picker.length === 0}
                onClick={() => {
                  const made = createStoryboardDraft(id, picker);
                  setError('grid', made ? '' : t('node.productionTable.storyboardDraftEmptyShots'));
                  closePicker();
                }}
                data-testid="make-grid"
              >
                {t('node.productionTable.createStoryboardDraft')}
              </UiButton>
            </section>
          ) : null}
          <div className="production-workbench">
            <aside className="production-workbench__list">
              {reviews.shotCount > 0 ? <div className="production-muted">{t('node.productionTable.reviewPriorityHint', { count: reviews.shotCount })}</div> : null}
              <UiInput className="!h-9 shrink-0" placeholder={t('node.productionTable.searchShots')} value={query} onChange={(e) => setQuery(e.target.value)} data-testid="search-shots" />
              {listed.length === 0 ? (
                <div className="production-muted" data-testid="shot-list-empty">{t(rows.length === 0 ? 'node.productionTable.empty' : 'node.productionTable.noMatchingShots')}</div>
              ) : null}
              {listed.map((r) => {
                const index = rows.findIndex((x) => x.id === r.id);
                const locked = Object.values(r.fieldMetadata ?? {}).some((m) => m?.isUserProtected);
                const only = rows.length <= 1;
                return (
                  <div key={r.id} className={`production-workbench__row${r.id === row?.id ? ' is-current' : ''}`} data-testid="shot-row" onClick={() => setSelectedRowId(r.id)}>
                    <div className="production-workbench__row-text">
                      <b>{r.shotNumber || '—'}</b> {r.visualDescription || t('node.productionTable.emptyShot')}
                      <div className="production-muted">
                        {r.durationSeconds}s · {t(`node.production.shotStatus.${getRowProduction(table, r).status}`)}
                        {locked ? <Lock size={12} className="is-locked" data-testid="shot-lock" /> : null}
                      </div>
                    </div>
                    <UiIconButton className={rowAction} disabled={!editable || index === 0} onClick={() => move(r, -1)} aria-label={t('node.productionTable.moveShotUp')} data-tooltip={t('node.productionTable.moveShotUp')} data-testid="move-up">
                      <ChevronUp size={14} />
                    </UiIconButton>
                    <UiIconButton className={rowAction} disabled={!editable || index === rows.length - 1} onClick={() => move(r, 1)} aria-label={t('node.productionTable.moveShotDown')} data-tooltip={t('node.productionTable.moveShotDown')} data-testid="move-down">
                      <ChevronDown size={14} />
                    </UiIconButton>
                    {/* A disabled button takes no pointer: the hint why it is off sits on its holder. */}
                    <span data-tooltip={only ? t('node.productionTable.cannotRemoveOnlyShot') : undefined}>
                      <UiIconButton
                        className={rowAction}
                        disabled={!editable || only}
                        onClick={() => setDeleting(r)}
                        aria-label={only ? t('node.productionTable.cannotRemoveOnlyShot') : t('node.productionTable.removeShot')}
                        data-tooltip={only ? undefined : t('node.productionTable.removeShot')}
                        data-testid="delete-shot"
                      >
                        <Trash2 size={14} />
                      </UiIconButton>
                    </span>
                  </div>
                );
              })}
            </aside>
            {row ? (
              <section className="production-workbench__detail">
                <div className="production-editor__row">
                  <h3>{t('node.productionTable.shotDetail', { shot: row.shotNumber || '—' })}</h3>
                  <UiButton size="sm" className="ml-auto" disabled={!editable} onClick={() => setRevising(revising === null ? '' : null)} data-testid="agent-revision-open">
                    {t('node.productionTable.agentRevision.open')}
                  </UiButton>
                </div>
                <div className="production-editor__row">
                  <UiChipButton active={tab === 'design'} className="!h-8 text-[length:var(--text-sm)]" onClick={() => setTab('design')} data-testid="design-tab">
                    {t('node.productionTable.designTab')}
                  </UiChipButton>
                  <UiChipButton active={tab === 'production'} className="!h-8 text-[length:var(--text-sm)]" onClick={() => setTab('production')} data-testid="production-tab">
                    {t('node.productionTable.productionTab')}
                  </UiChipButton>
                </div>
                {tab === 'design' ? (
                  <div className="production-editor">
                    {formal && !anyStoryboardCandidates ? (
                      <div className="production-box" data-testid="guide-storyboard">
                        <b>{t('node.productionTable.workflowGuide.storyboard.title')}</b>
                        <div>{t('node.productionTable.workflowGuide.storyboard.description')}</div>
                        <div>{t('node.productionTable.workflowGuide.storyboard.note')}</div>
                        <UiButton size="sm" disabled={!editable} onClick={() => setPicker([row.id])}>{t('node.productionTable.workflowGuide.storyboard.action')}</UiButton>
                      </div>
                    ) : null}
                    {rowStale.length > 0 ? (
                      <div className="production-box" data-testid="outdated-shot">
                        <b>{t('node.productionTable.outdatedShot.title')}</b>
                        <div>{t('node.productionTable.outdatedShot.description', { stages: stageList(rowStale, t) })}</div>
                        <UiButton size="sm" onClick={() => setTab('production')}>{t('node.productionTable.outdatedShot.action')}</UiButton>
                      </div>
                    ) : null}
                    {revising !== null ? (
                      <div className="production-box" data-testid="agent-revision">
                        <div>{t('node.productionTable.agentRevision.scope', { shot: row.shotNumber || '—' })}</div>
                        <UiTextAreaField rows={2} value={revising} placeholder={t('node.productionTable.agentRevision.placeholder')} onChange={(e) => setRevising(e.target.value)} />
                        <div className="production-muted">{t('node.productionTable.agentRevision.hint')}</div>
                        <UiButton size="sm" variant="primary" disabled={!editable || !revising.trim()} onClick={sendRevision} data-testid="agent-revision-send">
                          {t('node.productionTable.agentRevision.send')}
                        </UiButton>
                      </div>
                    ) : null}
                    <div className="production-fields">
                      {workbenchFieldEditors(data.creativeProjectKind).map(({ field, labelKey }) => {
                        const locked = row.fieldMetadata?.[field]?.isUserProtected === true;
                        const lockLabel = t(locked ? 'node.productionTable.unprotectField' : 'node.productionTable.protectField');
                        const line = singleLineFields.has(field);
                        // A text field keeps what is typed until it loses focus; a new revision of the shot starts it afresh.
                        const textKey = `${row.id}-${row.shotRevisionId}-${field}`;
                        const textField = {
                          disabled: !editable,
                          defaultValue: text(row[field]),
                          onBlur: (e: { target: { value: string } }) => edit(row, { [field]: e.target.value }),
                          'aria-label': t(labelKey),
                          'data-testid': `field-${field}`,
                        };
                        return (
                          <div key={field} className={`production-field${line ? '' : ' is-wide'}`}>
                            <span className="production-field__head">
                              <span>{t(labelKey)}</span>
                              <UiIconButton
                                className={`!h-6 !w-6${locked ? ' production-lock-on' : ''}`}
                                disabled={!editable}
                                aria-label={lockLabel}
                                data-tooltip={lockLabel}
                                onClick={() => commit(rows.map((r) => (r.id === row.id ? setRowFieldProtection(r, field as ProductionRowField, !locked) : r)))}
                                data-testid={`protect-${field}`}
                              >
                                {locked ? <Lock size={12} /> : <LockOpen size={12} />}
                              </UiIconButton>
                            </span>
                            {field === 'durationSeconds' ? (
                              <UiInput
                                className="!h-9"
                                type="number"
                                min={0}
                                disabled={!editable}
                                value={row.durationSeconds === 0 ? '' : row.durationSeconds}
                                onChange={(e) => edit(row, { durationSeconds: Math.max(0, Number(e.target.value) || 0) })}
                                aria-label={t(labelKey)}
                                data-testid="field-durationSeconds"
                              />
                            ) : line ? (
                              <UiInput key={textKey} className="!h-9" {...textField} />
                            ) : (
                              <UiTextAreaField key={textKey} rows={3} {...textField} />
                            )}
                          </div>
                        );
                      })}
                    </div>
                    {text(row.scriptSourceAnchors?.[0]?.excerpt) ? (
                      <div className="production-box" data-testid="script-basis">
                        <b>{t('node.productionTable.scriptBasis')}</b> {text(row.scriptSourceAnchors![0]!.excerpt)}
                      </div>
                    ) : null}
                  </div>
                ) : (
                  <WorkbenchProduction
                    table={table}
                    row={row}
                    editable={editable}
                    failures={rowFailures}
                    busy={busy}
                    notice={notice}
                    onDismissNotice={() => setNotice(undefined)}
                    onAccept={(stage, candidateId) => void accept(stage, candidateId)}
                    onCreateKeyframeDraft={(target, remakeFrom) => draftMade(createKeyframeDraft(id, target, remakeFrom), 'keyframe', target)}
                    onCreateVideoDraft={(target, remake) => draftMade(createVideoDraft(id, target, getVideoModel(''), remake), 'video', target)}
                    onLocate={(nodeId) => {
                      locate(nodeId);
                      setOpen(false);
                    }}
                    onStatus={(status) => store().updateNodeData(id, updateRowProduction(table, row, { status: status }))}
                  />
                )}
              </section>
            ) : null}
          </div>
          <footer className="production-dialog__footer">
            {editable ? (
              <UiButton size="sm" onClick={() => commit([...rows, createProductionRow(rows.length + 1)])} data-testid="workbench-add-shot">
                {t('node.productionTable.addShot')}
              </UiButton>
            ) : null}
            <UiButton size="sm" variant="primary" disabled={!editable || inView.status === 'approved' || busy.approve} onClick={() => void approve()} data-testid="approve-workbench">
              {busy.approve ? t('project.confirmation.saving') : updatedDraft ? t('node.productionTable.confirmUpdatedPlan') : t('project.confirmation.confirm')}
            </UiButton>
          </footer>
          {errorLines.map((line) => (
            <div key={line} className="production-box is-error" data-testid="workbench-error">{line}</div>
          ))}
        <ConfirmDialog
          isOpen={deleting !== null}
          onClose={() => setDeleting(null)}
          onConfirm={() => {
            if (deleting) commit(rows.filter((r) => r.id !== deleting.id));
            setDeleting(null);
          }}
          title={t('node.productionTable.removeShot')}
          message={t('node.productionTable.removeShotConfirm', { shot: deleting?.shotNumber ?? '' })}
          confirmText={t('common.delete')}
          cancelText={t('common.cancel')}
        />
        </Layer>
      ) : null}
    </div>
  );
});
