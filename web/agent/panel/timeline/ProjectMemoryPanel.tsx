// The project memory view: a compact list of what waits for confirmation and
// what holds now, or the full history with every version; each action is
// handed to the panel, which runs it through the memory manager.
import { X } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';

import { UiButton, UiInput } from '../../../shell/ui';
import type { MemoryImportance, ProjectMemoryEntry } from '../../runtime/records/projectMemory';
import { isExpiredMemory, listMemory, replacedBy, validUntilFor, type MemoryValidityChoice } from './memoryView';

const k = 'zezazeAgent.v2.memory';

export interface MemoryCorrection {
  id: string;
  key: string;
  value: string;
}

export interface MemoryGovernanceChange {
  importance?: MemoryImportance;
  validUntil?: number | null;
}

export interface ProjectMemoryPanelProps {
  entries: ProjectMemoryEntry[];
  /** The correction being edited, if any. */
  editing: MemoryCorrection | null;
  /** Opens, updates (a new draft) or closes (null) the correction editor. */
  onEdit: (editing: MemoryCorrection | null) => void;
  onActivate: (id: string) => void;
  onRevoke: (id: string) => void;
  onSetGovernance: (id: string, change: MemoryGovernanceChange) => void;
  onClose: () => void;
  onSaveCorrection: (correction: MemoryCorrection) => void;
  now?: () => number;
}

/** The number the panel header shows beside the memory: the entries the compact view draws from. */
export const shownMemoryCount = (entries: readonly ProjectMemoryEntry[], now = Date.now()) => listMemory(entries, now).shown.length;

function statusText(entry: ProjectMemoryEntry, now: number, t: (key: string) => string) {
  if (isExpiredMemory(entry, now)) return t(`${k}.expired`);
  return t(`${k}.${entry.status}`);
}

interface EntryProps extends Omit<ProjectMemoryPanelProps, 'entries' | 'onClose' | 'now'> {
  entry: ProjectMemoryEntry;
  all: ProjectMemoryEntry[];
  full: boolean;
  now: number;
  clock: () => number;
}

function MemoryEntryRow({ entry, all, full, now, clock, editing, onEdit, onActivate, onRevoke, onSetGovernance, onSaveCorrection }: EntryProps) {
  const { t } = useTranslation();
  const corrected = editing?.id === entry.id ? editing : null;
  const replaces = entry.status === 'candidate' ? replacedBy(entry, all) : [];
  const sources = Array.isArray(entry.sourceHistory) ? entry.sourceHistory.length : 0;
  const offersEdits = entry.status === 'candidate' || (full && entry.status !== 'revoked');
  const validityValue = entry.validUntil !== undefined ? 'timed' : 'permanent';
  return (
    <div className="flex flex-col gap-1 rounded border border-[var(--border)] p-2 text-xs" data-testid="agent-memory-entry" data-entry-id={entry.id}>
      {corrected ? (
        <div className="flex flex-col gap-1">
          <UiInput aria-label={t(`${k}.key`)} placeholder={t(`${k}.key`)} value={corrected.key} onChange={(e) => onEdit({ ...corrected, key: e.target.value })} />
          <UiInput aria-label={t(`${k}.value`)} placeholder={t(`${k}.value`)} value={corrected.value} onChange={(e) => onEdit({ ...corrected, value: e.target.value })} />
          <div className="flex gap-1">
            <UiButton size="sm" variant="primary" disabled={!corrected.key.trim() || !corrected.value.trim()} onClick={() => onSaveCorrection(corrected)}>
              {t(`${k}.saveCorrection`)}
            </UiButton>
            <UiButton size="sm" variant="ghost" onClick={() => onEdit(null)}>
              {t(`${k}.cancelEdit`)}
            </UiButton>
          </div>
        </div>
      ) : (
        <div className="break-words text-sm">{`${entry.key} · ${entry.value}`}</div>
      )}
      <div className="flex flex-wrap gap-1.5 text-[var(--text-secondary)]">
        <span>{t(`${k}.category.${entry.category}`)}</span>
        {entry.importance === 'critical' ? <span className="text-[var(--error)]">{t(`${k}.critical`)}</span> : null}
        <span data-testid="agent-memory-status">{statusText(entry, now, t)}</span>
      </div>
      {replaces.length === 1 ? <div>{t(`${k}.conflictsWith`, { key: replaces[0]!.key })}</div> : null}
      {replaces.length > 1 ? <div>{t(`${k}.conflictsWithMany`, { count: replaces.length })}</div> : null}
      {full && sources > 1 ? <div className="text-[var(--text-secondary)]">{t(`${k}.mergedSources`, { count: sources })}</div> : null}
      {corrected ? null : (
        <div className="flex flex-wrap items-center gap-1">
          {full && entry.status === 'revoked' ? (
            <UiButton size="sm" onClick={() => onActivate(entry.id)}>
              {t(`${k}.restore`)}
            </UiButton>
          ) : null}
          {offersEdits && entry.status === 'candidate' ? (
            <UiButton size="sm" variant="primary" onClick={() => onActivate(entry.id)}>
              {t(`${k}.${replaces.length > 0 ? 'activateReplacement' : 'activate'}`)}
            </UiButton>
          ) : null}
          {offersEdits ? (
            <>
              <UiButton size="sm" onClick={() => onEdit({ id: entry.id, key: entry.key, value: entry.value })}>
                {t(`${k}.correct`)}
              </UiButton>
              <UiButton size="sm" variant="ghost" onClick={() => onRevoke(entry.id)}>
                {t(`${k}.revoke`)}
              </UiButton>
            </>
          ) : null}
          {full && entry.status === 'active' ? (
            <>
              <UiButton size="sm" variant="ghost" onClick={() => onSetGovernance(entry.id, { importance: entry.importance === 'critical' ? 'standard' : 'critical' })}>
                {t(`${k}.${entry.importance === 'critical' ? 'makeStandard' : 'makeCritical'}`)}
              </UiButton>
              <select
                aria-label={t(`${k}.validity`)}
                className="h-8 rounded border border-[var(--border)] bg-[var(--bg)] px-1"
                value={validityValue}
                onChange={(e) => {
                  const choice = e.target.value === 'permanent' ? 'permanent' : (e.target.value as MemoryValidityChoice);
                  if (choice === 'permanent' && entry.validUntil === undefined) return;
                  onSetGovernance(entry.id, { validUntil: validUntilFor(choice, clock()) });
                }}
              >
                {entry.validUntil !== undefined ? (
                  <option value="timed" disabled hidden>
                    {t(`${k}.validityTimed`)}
                  </option>
                ) : null}
                <option value="permanent">{t(`${k}.validityPermanent`)}</option>
                <option value="7d">{t(`${k}.validity7d`)}</option>
                <option value="30d">{t(`${k}.validity30d`)}</option>
              </select>
            </>
          ) : null}
        </div>
      )}
    </div>
  );
}

export function ProjectMemoryPanel({ entries, onClose, now: clock = Date.now, ...actions }: ProjectMemoryPanelProps) {
  const { t } = useTranslation();
  const [full, setFull] = useState(false);
  const now = clock();
  const listing = listMemory(entries, now);
  const listed = full ? listing.history : listing.compact;
  const firstConfirmed = full ? -1 : listed.findIndex((entry) => entry.status !== 'candidate');
  return (
    <section className="flex max-h-[70vh] flex-col gap-2 overflow-y-auto p-3 text-sm" data-testid="agent-memory-panel">
      <div className="flex items-center justify-between gap-2">
        <h3 className="font-medium">
          {t(`${k}.title`)} <span className="text-[var(--text-secondary)]">{listing.shown.length}</span>
        </h3>
        <button type="button" aria-label={t('common.close')} className="text-[var(--text-secondary)]" onClick={onClose}>
          <X size={14} />
        </button>
      </div>
      <p className="text-xs text-[var(--text-secondary)]">{t(`${k}.summary`, { active: listing.activeCount, candidate: listing.candidateCount })}</p>
      {listed.length === 0 ? <p className="text-xs text-[var(--text-secondary)]">{t(`${k}.empty`)}</p> : null}
      <div className="flex flex-col gap-1.5">
        {listed.map((entry, index) => (
          <div key={entry.id} className="contents">
            {!full && index === 0 && entry.status === 'candidate' ? <h4 className="text-xs font-medium">{t(`${k}.pending`)}</h4> : null}
            {index === firstConfirmed ? <h4 className="text-xs font-medium">{t(`${k}.confirmed`)}</h4> : null}
            <MemoryEntryRow entry={entry} all={entries} full={full} now={now} clock={clock} {...actions} />
          </div>
        ))}
      </div>
      {full ? (
        <UiButton size="sm" variant="ghost" onClick={() => setFull(false)}>
          {t(`${k}.collapseHistory`)}
        </UiButton>
      ) : listing.hasMore ? (
        <UiButton size="sm" variant="ghost" onClick={() => setFull(true)}>
          {t(`${k}.manage`)}
        </UiButton>
      ) : null}
    </section>
  );
}
