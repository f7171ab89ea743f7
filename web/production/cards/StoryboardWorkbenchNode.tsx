// The storyboard workbench card and its dialog: the shot list and shot
// design (every change a commit that carries the bridges), approval, the
// production stages with their candidates and acceptance, and the check of a
// newer script.
import { Handle, NodeResizer, Position, type NodeProps } from '@xyflow/react';
import { memo, useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { ConfirmDialog } from '../../shell/ui';
import type { ZezazeNode } from '../../zezaze';
import { approveFormalRevision } from '../approvals';
import {
  activeOf,
  applyRowUserEdit,
  countProductionProgress,
  createProductionRow,
  getRowCurrentStage,
  getRowProduction,
  getRowStage,
  productionStages,
  setRowFieldProtection,
  sortRowsByAttention,
  type CreativeDocument,
  type ProductionRow,
  type ProductionRowField,
  type ProductionStage,
  type ProductionTable,
} from '../model';
import { inspectStoryboardWorkbenchStructure, repairStoryboardWorkbenchOwnership } from '../shotBridges';
import { checkWorkbenchScriptUpdate, hasEveryChoice, keepCurrentScriptPlan, newerScriptRevision, type ScriptUpdateCheck, type ScriptUpdateChoices } from '../scriptUpdates';
import {
  acceptWorkbenchResult,
  applyScriptUpdateFromNode,
  commitWorkbenchRows,
  createKeyframeDraft,
  createStoryboardDraft,
  createVideoDraft,
  restoreWorkbenchRevision,
} from '../workbenchActions';
import { keyframeDraftPrompt } from '../workbench';
import type { ProductionCardCanvas } from './canvas';
import { Layer } from './CreativeDocumentNode';

export const workbenchCardSize = { minWidth: 330, minHeight: 230, maxWidth: 1100, maxHeight: 960, defaultWidth: 390, defaultHeight: 290 };

const textFields: ProductionRowField[] = ['shotSize', 'camera', 'scene', 'visualDescription', 'dialogue', 'soundDirection', 'imagePrompt', 'videoPrompt'];
const columnKey: Partial<Record<ProductionRowField, string>> = { durationSeconds: 'duration' };

export function createStoryboardWorkbenchNode(canvas: ProductionCardCanvas) {
  const { useZezazeStore, nodeTitle, colorLabels, defaultVideoModel } = canvas;
  return memo(function StoryboardWorkbenchNode({ id, data, selected, width, height }: NodeProps<ZezazeNode>) {
    const { t } = useTranslation();
    const [open, setOpen] = useState(false);
    const [tab, setTab] = useState<'design' | 'production'>('design');
    const [viewId, setViewId] = useState<string | null>(null);
    const [selectedRowId, setSelectedRowId] = useState<string | null>(null);
    const [query, setQuery] = useState('');
    const [busy, setBusy] = useState<string | null>(null);
    const [error, setError] = useState('');
    const [deleting, setDeleting] = useState<ProductionRow | null>(null);
    const [update, setUpdate] = useState<{ check?: ScriptUpdateCheck; none?: boolean; choices: ScriptUpdateChoices }>({ choices: {} });
    const [updatedDraft, setUpdatedDraft] = useState(false);
    const [gridRows, setGridRows] = useState<string[]>([]);
    const table = data as unknown as ProductionTable;
    const active = activeOf(table);
    const inView = table.revisions.find((r) => r.id === viewId) ?? active;
    const editable = !!inView && inView.id === active?.id;
    const formal = !!inView && table.approvedRevisionId === inView.id;
    const rows = inView?.rows ?? [];
    const progress = countProductionProgress(table, inView);
    const label = typeof data.colorLabel === 'string' ? colorLabels[data.colorLabel as keyof typeof colorLabels] : undefined;
    const listed = useMemo(() => {
      const q = query.trim().toLowerCase();
      const ordered = sortRowsByAttention(table, rows);
      return q ? ordered.filter((r) => [r.shotNumber, r.scene, r.visualDescription, r.dialogue].join(' ').toLowerCase().includes(q)) : ordered;
    }, [table, rows, query]);
    const row = listed.find((r) => r.id === selectedRowId) ?? listed[0];

    // While the dialog is open a "storyboard" workbench gets back ownership edges it lost.
    useEffect(() => {
      if (!open || data.creativeProjectKind !== 'storyboard') return;
      const { nodes, edges, applyAtomicZezazeChange } = useZezazeStore.getState();
      if (inspectStoryboardWorkbenchStructure(nodes, edges, id).missingOwnershipBridgeIds.length === 0) return;
      const repaired = repairStoryboardWorkbenchOwnership(nodes, edges, id);
      if (repaired.status === 'prepared') applyAtomicZezazeChange(repaired.nodes, repaired.edges, `repair-storyboard-ownership-${id}-${crypto.randomUUID()}`);
    }, [open, data, id]);

    const commit = (next: ProductionRow[], fieldPatch?: { rowId: string; patch: Record<string, unknown> }) => {
      setViewId(null);
      setError(commitWorkbenchRows(id, next, { fieldPatch }) ? '' : t('node.productionTable.commitRejected'));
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
      if (busy) return;
      setBusy('approve');
      setError('');
      try {
        await approveFormalRevision({ nodeId: id, confirmedByUser: true, entryPoint: 'node-button' });
        setUpdatedDraft(false);
      } catch {
        setError(t('project.confirmation.saveFailed'));
      } finally {
        setBusy(null);
      }
    };
    const accept = async (stage: ProductionStage, candidateId: string) => {
      if (busy || !row) return;
      setBusy(stage);
      setError('');
      try {
        await acceptWorkbenchResult(stage, id, row.id, candidateId);
      } catch (e) {
        const message = e instanceof Error ? e.message : '';
        setError(/candidate|target/i.test(message) ? t(`node.productionTable.${stage}CandidateUnavailable`) : t('project.confirmation.saveFailed'));
      } finally {
        setBusy(null);
      }
    };
    const sourceOf = () => {
      const binding = active?.scriptSourceBindings?.[0];
      const source = binding ? useZezazeStore.getState().nodes.find((n) => n.id === binding.sourceNodeId && n.type === 'creativeScriptNode') : undefined;
      const newer = binding && source ? newerScriptRevision(binding, source.data as unknown as CreativeDocument) : undefined;
      return { binding, newer };
    };
    const checkUpdates = () => {
      const { binding, newer } = sourceOf();
      const check = binding && newer ? checkWorkbenchScriptUpdate(table, binding.sourceNodeId, newer) : undefined;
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

    const shownWidth = Math.max(workbenchCardSize.minWidth, Math.round(width ?? workbenchCardSize.defaultWidth));
    const shownHeight = Math.max(workbenchCardSize.minHeight, Math.round(height ?? workbenchCardSize.defaultHeight));
    const totalDuration = rows.reduce((sum, r) => sum + (Number.isFinite(r.durationSeconds) ? r.durationSeconds : 0), 0);
    const stageLine = (r: ProductionRow) => {
      const focus = getRowCurrentStage(table, r);
      return `${t(`node.productionTable.stage.${focus.stage}`)} · ${t(`node.production.shotStatus.${focus.status}`)}`;
    };
    return (
      <div
        className={`zezaze-note production-card${selected ? ' node-shadow-selected' : ''}`}
        style={{ width: shownWidth, height: shownHeight, borderColor: label?.hex }}
        data-testid="zezaze-node"
        data-node-type="storyboardWorkbenchNode"
        onClick={() => useZezazeStore.getState().setSelectedNode(id)}
        onDoubleClick={() => {
          setTab('design');
          setOpen(true);
        }}
      >
        <NodeResizer isVisible={selected === true} minWidth={workbenchCardSize.minWidth} minHeight={workbenchCardSize.minHeight} maxWidth={workbenchCardSize.maxWidth} maxHeight={workbenchCardSize.maxHeight} />
        <Handle type="target" id="target" position={Position.Left} />
        <div className="zezaze-note__title">
          {label ? <span className="zezaze-card__label" style={{ background: label.hex }} /> : null}
          <span className="truncate">{nodeTitle('storyboardWorkbenchNode', data)}</span>
        </div>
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
          <ul className="production-card__list">
            {rows.length === 0 ? <li>{t('node.productionTable.empty')}</li> : null}
            {rows.slice(0, 4).map((r) => (
              <li key={r.id} data-testid="workbench-card-row">
                <b>{r.shotNumber || '—'}</b> {r.visualDescription || t('node.productionTable.emptyShot')} <i>{stageLine(r)}</i>
              </li>
            ))}
          </ul>
          <div className="production-card__hint">{t('node.productionTable.openHint')}</div>
        </div>
        <Handle type="source" id="source" position={Position.Right} />
        {open && inView ? (
          <Layer onClose={() => setOpen(false)} testId="workbench-dialog">
            <header className="production-dialog__header">
              <div>
                <h2>{nodeTitle('storyboardWorkbenchNode', data)}</h2>
                <span>{t(`node.production.status.${inView.status}`)}</span>
              </div>
              <button type="button" onClick={checkUpdates} data-testid="check-script-update">{t('node.productionTable.checkScriptUpdate')}</button>
              <button type="button" onClick={() => setOpen(false)}>{t('common.close')}</button>
            </header>
            <section className="production-dialog__revisions">
              <h3>{t('node.productionTable.revisionHistory')}</h3>
              {[...table.revisions].reverse().map((r) => (
                <button type="button" key={r.id} className={r.id === inView.id ? 'is-current' : ''} onClick={() => setViewId(r.id)} data-testid="workbench-revision">
                  {t('node.productionTable.revision', { number: table.revisions.indexOf(r) + 1, status: t(`node.production.status.${r.status}`) })}
                </button>
              ))}
              {!editable ? (
                <button
                  type="button"
                  onClick={() => {
                    setError(restoreWorkbenchRevision(id, inView.id) ? '' : t('node.productionTable.commitRejected'));
                    setViewId(null);
                  }}
                >
                  {t('node.productionTable.restoreAsDraft')}
                </button>
              ) : null}
            </section>
            {update.none ? <div className="production-box">{t('node.productionTable.noScriptUpdate')}</div> : null}
            {update.check ? (
              <ScriptUpdatePanel
                check={update.check}
                choices={update.choices}
                onChoose={(choices) => setUpdate({ ...update, choices })}
                onApply={(structure) => void applyUpdate(structure)}
                onKeep={() => {
                  const check = update.check!;
                  useZezazeStore.getState().updateNodeData(id, keepCurrentScriptPlan(table, check.sourceNodeId, check.toRevisionId, Date.now()) as never);
                  setUpdate({ choices: {} });
                }}
              />
            ) : null}
            {updatedDraft && editable && !formal ? (
              <div className="production-box">
                <b>{t('node.productionTable.scriptUpdateDraftReady.title')}</b> {t('node.productionTable.scriptUpdateDraftReady.description')}
              </div>
            ) : null}
            <div className="production-workbench">
              <aside className="production-workbench__list">
                <input placeholder={t('node.productionTable.searchShots')} value={query} onChange={(e) => setQuery(e.target.value)} data-testid="search-shots" />
                {listed.length === 0 ? <div>{t('node.productionTable.noMatchingShots')}</div> : null}
                {listed.map((r) => {
                  const index = rows.findIndex((x) => x.id === r.id);
                  const locked = Object.values(r.fieldMetadata ?? {}).some((m) => m.isUserProtected);
                  return (
                    <div key={r.id} className={`production-workbench__row${r.id === row?.id ? ' is-current' : ''}`} data-testid="shot-row" onClick={() => setSelectedRowId(r.id)}>
                      <b>{r.shotNumber || '—'}</b> {r.visualDescription || t('node.productionTable.emptyShot')} · {r.durationSeconds}s ·{' '}
                      {t(`node.production.shotStatus.${getRowProduction(table, r).status}`)}
                      {locked ? <span data-testid="shot-lock"> 🔒</span> : null}
                      <button type="button" disabled={!editable || index === 0} onClick={() => move(r, -1)} data-testid="move-up">{t('node.productionTable.moveShotUp')}</button>
                      <button type="button" disabled={!editable || index === rows.length - 1} onClick={() => move(r, 1)} data-testid="move-down">{t('node.productionTable.moveShotDown')}</button>
                      <button type="button" disabled={!editable || rows.length <= 1} onClick={() => setDeleting(r)} data-testid="delete-shot">
                        {rows.length <= 1 ? t('node.productionTable.cannotRemoveOnlyShot') : t('node.productionTable.removeShot')}
                      </button>
                    </div>
                  );
                })}
              </aside>
              {row ? (
                <section className="production-workbench__detail">
                  <h3>{t('node.productionTable.shotDetail', { shot: row.shotNumber })}</h3>
                  <div className="production-editor__row">
                    <button type="button" className={tab === 'design' ? 'is-current' : ''} onClick={() => setTab('design')}>{t('node.productionTable.designTab')}</button>
                    <button type="button" className={tab === 'production' ? 'is-current' : ''} onClick={() => setTab('production')} data-testid="production-tab">
                      {t('node.productionTable.productionTab')}
                    </button>
                  </div>
                  {tab === 'design' ? (
                    <div className="production-editor">
                      {(['durationSeconds', ...textFields] as ProductionRowField[]).map((field) => {
                        const locked = row.fieldMetadata?.[field]?.isUserProtected === true;
                        const value = row[field];
                        return (
                          <label key={field}>
                            {t(`node.productionTable.columns.${columnKey[field] ?? field}`)}
                            <button
                              type="button"
                              disabled={!editable}
                              className={locked ? 'is-locked' : ''}
                              data-tooltip={t(locked ? 'node.productionTable.unprotectField' : 'node.productionTable.protectField')}
                              onClick={() => commit(rows.map((r) => (r.id === row.id ? setRowFieldProtection(r, field, !locked) : r)))}
                              data-testid={`protect-${field}`}
                            >
                              {locked ? '🔒' : '🔓'}
                            </button>
                            {field === 'durationSeconds' ? (
                              <input
                                type="number"
                                min={0}
                                disabled={!editable}
                                value={row.durationSeconds === 0 ? '' : row.durationSeconds}
                                onChange={(e) => edit(row, { durationSeconds: Math.max(0, Number(e.target.value) || 0) })}
                              />
                            ) : (
                              <textarea disabled={!editable} defaultValue={String(value ?? '')} key={`${row.shotRevisionId}-${field}`} onBlur={(e) => edit(row, { [field]: e.target.value })} data-testid={`field-${field}`} />
                            )}
                          </label>
                        );
                      })}
                    </div>
                  ) : (
                    <div className="production-stages">
                      <div className="production-box">
                        {rows.map((r) => (
                          <label key={r.id}>
                            <input
                              type="checkbox"
                              checked={gridRows.includes(r.id)}
                              onChange={() =>
                                setGridRows(gridRows.includes(r.id) ? gridRows.filter((x) => x !== r.id) : gridRows.length < 9 ? [...gridRows, r.id] : gridRows)
                              }
                              data-testid="grid-pick"
                            />
                            {r.shotNumber}
                          </label>
                        ))}
                        <button
                          type="button"
                          disabled={!editable || gridRows.length === 0}
                          onClick={() => {
                            const made = createStoryboardDraft(id, gridRows);
                            setError(made ? '' : t('node.productionTable.storyboardDraftEmptyShots'));
                            if (made) setGridRows([]);
                          }}
                          data-testid="make-grid"
                        >
                          {t('node.productionTable.createStoryboardDraft')}
                        </button>
                        <button type="button" disabled={!editable || !keyframeDraftPrompt(row).prompt} onClick={() => createKeyframeDraft(id, row)} data-testid="make-still">
                          {t('node.productionTable.createKeyframeDraft')}
                        </button>
                        {defaultVideoModel ? (
                          <button type="button" disabled={!editable} onClick={() => createVideoDraft(id, row, defaultVideoModel())} data-testid="make-video">
                            {t('node.productionTable.createVideoDraft')}
                          </button>
                        ) : null}
                      </div>
                      {productionStages.map((stage) => {
                        const state = getRowStage(table, row, stage);
                        const candidates = stage === 'video' ? (getRowProduction(table, row).resultRefs ?? []) : state.candidateRefs;
                        return (
                          <div key={stage} className={`production-stage is-${state.status}`} data-testid={`stage-${stage}`}>
                            <b>{t(`node.productionTable.stage.${stage}`)}</b> {t(`node.production.shotStatus.${state.status}`)} ·{' '}
                            {t('node.productionTable.stageCandidateCount', { count: candidates.length })}
                            {candidates.map((c, i) => (
                              <button
                                type="button"
                                key={c.nodeId}
                                disabled={!editable || busy !== null}
                                onClick={() => void accept(stage, c.nodeId)}
                                data-testid={`accept-${stage}`}
                              >
                                {state.acceptedRef?.nodeId === c.nodeId ? t('node.productionTable.candidateAccepted') : `${i + 1} · ${c.label ?? c.nodeId}`}
                              </button>
                            ))}
                          </div>
                        );
                      })}
                    </div>
                  )}
                </section>
              ) : null}
            </div>
            <footer className="production-dialog__footer">
              {editable ? (
                <button type="button" onClick={() => commit([...rows, createProductionRow(rows.length + 1)])} data-testid="workbench-add-shot">
                  {t('node.productionTable.addShot')}
                </button>
              ) : null}
              <button type="button" onClick={() => setOpen(false)}>{t('common.close')}</button>
              <button type="button" disabled={!editable || inView.status === 'approved' || busy !== null} onClick={() => void approve()} data-testid="approve-workbench">
                {busy === 'approve' ? t('project.confirmation.saving') : updatedDraft ? t('node.productionTable.confirmUpdatedPlan') : t('project.confirmation.confirm')}
              </button>
            </footer>
            {error ? <div className="production-box is-error" data-testid="workbench-error">{error}</div> : null}
          </Layer>
        ) : null}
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
          overlayClassName="z-[240]!"
        />
      </div>
    );
  });
}

function ScriptUpdatePanel({
  check,
  choices,
  onChoose,
  onApply,
  onKeep,
}: {
  check: ScriptUpdateCheck;
  choices: ScriptUpdateChoices;
  onChoose: (choices: ScriptUpdateChoices) => void;
  onApply: (structure: boolean) => void;
  onKeep: () => void;
}) {
  const { t } = useTranslation();
  const complete = hasEveryChoice(check, choices);
  return (
    <section className="production-box" data-testid="script-update">
      <b>{t('node.productionTable.scriptUpdateTitle')}</b>
      <div>{t('node.productionTable.scriptUpdateSummary', { safe: check.safeUpdateCount, conflicts: check.needsReviewCount, unchanged: check.unchangedCount })}</div>
      {check.items
        .filter((i) => i.disposition === 'needs-review')
        .map((item) => (
          <div key={item.rowId}>
            {t('node.productionTable.conflictShot', { shot: item.shotNumber })}
            {item.protectedFields.map((field) => (
              <span key={field}>
                {' '}
                {t(`node.productionTable.generatedField.${field}`)}
                {(['keep-mine', 'use-script'] as const).map((choice) => (
                  <button
                    type="button"
                    key={choice}
                    className={choices[item.rowId]?.[field] === choice ? 'is-current' : ''}
                    onClick={() => onChoose({ ...choices, [item.rowId]: { ...choices[item.rowId], [field]: choice } })}
                  >
                    {t(choice === 'keep-mine' ? 'node.productionTable.keepMine' : 'node.productionTable.useScript')}
                  </button>
                ))}
              </span>
            ))}
          </div>
        ))}
      <button type="button" disabled={!complete || check.safeUpdateCount + check.needsReviewCount === 0} onClick={() => onApply(false)} data-testid="apply-script-update">
        {t('node.productionTable.applyScriptUpdate')}
      </button>
      {check.structuralChanges.length > 0 ? (
        <button type="button" disabled={!complete} onClick={() => onApply(true)} data-testid="apply-script-structure">
          {t('node.productionTable.applyScriptStructureUpdate')}
        </button>
      ) : null}
      <button type="button" onClick={onKeep}>{t('node.productionTable.keepCurrentScriptUpdate')}</button>
    </section>
  );
}
