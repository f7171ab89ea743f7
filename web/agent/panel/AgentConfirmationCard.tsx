// One awaiting action as a card: what it will do and cost, "Review and
// confirm" (a dialog that names the target and price and brings the card into
// view, with the authorisation scope for paid generations) and "Do not run".
// The card hides once its decision went through.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { UiButton, UiInput, UiModal, UiSelect } from '../../shell/ui';
import type { GrantSelection } from '../runtime/authorization/generationAuthorization';
import type { VNextPendingAction } from '../runtime/records/recordStores';
import { buildSelection, expectedChanges, formatQuoteAmount, maxValidityHours, offersAuthorizationChoice, referenceAmount, summaryOf, type SelectionScope } from './confirmationCard';
import type { PendingDecision } from './pendingDecision';
import { holdInView } from './timeline/followNewest';
import { ignore } from '../../shell/errors';

const k = 'zezazeAgent.v2.timeline.vnextConfirmation';

export interface AgentConfirmationCardProps {
  pending: VNextPendingAction;
  busy: boolean;
  autoOpen: boolean;
  /** Answers false when the decision resolved nothing (a cancelled folder choice): the card stays. */
  onDecision: (actionId: string, decision: PendingDecision, selection?: GrantSelection) => Promise<boolean | void>;
  now?: () => number;
}

export function AgentConfirmationCard({ pending, busy, autoOpen, onDecision, now = Date.now }: AgentConfirmationCardProps) {
  const { t, i18n } = useTranslation();
  const [dialog, setDialog] = useState<'initial' | 'opened' | 'dismissed'>('initial');
  const [running, setRunning] = useState<PendingDecision | null>(null);
  const [hidden, setHidden] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [invalid, setInvalid] = useState(false);
  const [scope, setScope] = useState<SelectionScope>('single');
  const [limit, setLimit] = useState('');
  const [hours, setHours] = useState('24');
  const section = useRef<HTMLElement>(null);
  const open = !hidden && (dialog === 'opened' || (dialog === 'initial' && autoOpen));
  // The card a dialog confirms is the one in view, also when the dialog opened by itself.
  useEffect(() => {
    if (open && section.current) holdInView(section.current);
  }, [open]);
  if (hidden) return null;

  const summary = summaryOf(pending);
  const quote = summary.quote;
  const offered = offersAuthorizationChoice(pending);
  const reference = referenceAmount(quote);
  const locked = busy || running !== null;
  const cost =
    quote?.status === 'available'
      ? formatQuoteAmount({ ...quote, status: 'available' }, i18n.language)
      : quote
        ? t(`${k}.quote.${quote.status}`)
        : undefined;

  const decide = async (decision: PendingDecision, selection?: GrantSelection) => {
    setError(null);
    setDialog('dismissed');
    setRunning(decision);
    try {
      const decided = await (selection ? onDecision(pending.actionId, decision, selection) : onDecision(pending.actionId, decision));
      if (decided === false) setRunning(null);
      else setHidden(true);
    } catch (failure) {
      setError(t('zezazeAgent.v2.timeline.vnextPanel.taskOperationFailed'));
      setRunning(null);
      throw failure;
    }
  };

  const confirm = () => {
    const built = buildSelection({ offered, scope, limit, hours, reference }, now());
    if (built === 'invalid') {
      setInvalid(true);
      return;
    }
    setInvalid(false);
    void decide('approved', built.selection).catch(ignore('the card shows the failure'));
  };

  const conclusion = typeof pending.conclusion?.conclusion === 'string' ? pending.conclusion.conclusion : '';
  const target = summary.parameters?.find((p) => p.key === 'target')?.value;
  const confirms: [string, string][] = [];
  if (target !== undefined) confirms.push(['target', String(target)]);
  if (offered && cost !== undefined) confirms.push(['cost', cost]);
  return (
    <section
      ref={section}
      className={`flex flex-col gap-2 rounded border p-3 text-sm ${open ? 'border-[var(--accent-primary)]' : 'border-[var(--border)]'}`}
      data-testid="agent-confirmation-card"
      data-action-id={pending.actionId}
      data-confirming={open || undefined}
    >
      <h4 className="font-medium">{t(`${k}.title`)}</h4>
      <p className="text-xs text-[var(--text-secondary)]">{t(`${k}.description`)}</p>
      {conclusion ? <p>{conclusion}</p> : null}
      <ConfirmationFacts pending={pending} cost={cost} />
      {error ? (
        <p role="alert" className="text-xs text-[var(--danger)]">
          {error}
        </p>
      ) : null}
      <div className="flex gap-2">
        <UiButton disabled={locked} onClick={() => setDialog('opened')}>
          {t(`${k}.review`)}
        </UiButton>
        <UiButton disabled={locked} onClick={() => void decide('declined').catch(ignore('the card shows the failure'))}>
          {t(`${k}.${running === 'declined' ? 'declining' : 'decline'}`)}
        </UiButton>
      </div>
      <UiModal
        isOpen={open}
        title={t(`${k}.modalTitle`)}
        onClose={() => setDialog('dismissed')}
        footer={
          <div className="flex justify-end gap-2">
            <UiButton disabled={locked} onClick={() => setDialog('dismissed')}>
              {t(`${k}.later`)}
            </UiButton>
            <UiButton disabled={locked} onClick={confirm}>
              {t(`${k}.${running === 'approved' ? 'approving' : 'approve'}`)}
            </UiButton>
          </div>
        }
      >
        <p className="text-sm">{t(`${k}.modalDescription`)}</p>
        {conclusion ? <p className="mt-3 text-sm font-medium">{conclusion}</p> : null}
        <DialogSubject confirms={confirms} />
        {offered ? <AuthorizationScope scope={scope} onScope={setScope} limit={limit} onLimit={setLimit} hours={hours} onHours={setHours} reference={reference} /> : null}
        {invalid ? (
          <p role="alert" className="mt-2 text-xs text-[var(--danger)]">
            {t(`${k}.authorization.invalid`)}
          </p>
        ) : null}
      </UiModal>
    </section>
  );
}

/** What the action changes, its parameters and price, and how the price was estimated. */
function ConfirmationFacts({ pending, cost }: { pending: VNextPendingAction; cost: string | undefined }) {
  const { t } = useTranslation();
  const summary = summaryOf(pending);
  const quote = summary.quote;
  return (
    <>
      {expectedChanges(pending).map((change, i) => (
        <div key={i} className="text-xs">{`• ${change}`}</div>
      ))}
      <dl className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-1 text-xs">
        {(summary.parameters ?? []).map((p) => (
          <div key={p.key} className="contents">
            <dt className="text-[var(--text-secondary)]">{t(`${k}.parameters.${p.key}`)}</dt>
            <dd>{String(p.value)}</dd>
          </div>
        ))}
        {cost !== undefined ? (
          <div className="contents">
            <dt className="text-[var(--text-secondary)]">{t(`${k}.parameters.cost`)}</dt>
            <dd data-testid="confirmation-cost">{cost}</dd>
          </div>
        ) : null}
      </dl>
      {quote ? (
        <p className="text-xs text-[var(--text-secondary)]">
          {t(`${k}.quote.${quote.source === 'current-platform-active-range' ? 'liveEstimateNotice' : 'estimateNotice'}`)}
        </p>
      ) : null}
    </>
  );
}

/** What the dialog confirms: the target and, for a paid generation, the price. */
function DialogSubject({ confirms }: { confirms: [string, string][] }) {
  const { t } = useTranslation();
  if (confirms.length === 0) return null;
  return (
    <dl className="mt-2 grid grid-cols-[auto_1fr] gap-x-3 gap-y-1 text-sm" data-testid="confirmation-dialog-subject">
      {confirms.map(([key, value]) => (
        <div key={key} className="contents">
          <dt className="text-[var(--text-secondary)]">{t(`${k}.parameters.${key}`)}</dt>
          <dd className="break-words">{value}</dd>
        </div>
      ))}
    </dl>
  );
}

interface AuthorizationScopeProps {
  scope: SelectionScope;
  onScope: (scope: SelectionScope) => void;
  limit: string;
  onLimit: (limit: string) => void;
  hours: string;
  onHours: (hours: string) => void;
  reference: number | undefined;
}

/** The authorisation scope of a paid generation; a wider scope than one asks for a budget and a validity. */
function AuthorizationScope({ scope, onScope, limit, onLimit, hours, onHours, reference }: AuthorizationScopeProps) {
  const { t } = useTranslation();
  return (
    <div className="mt-3 flex flex-col gap-2">
      <label className="text-xs">{t(`${k}.authorization.scopeLabel`)}</label>
      <UiSelect aria-label={t(`${k}.authorization.scopeLabel`)} value={scope} onChange={(e) => onScope(e.target.value as SelectionScope)}>
        {(['single', 'batch', 'task', 'project'] as const).map((s) => (
          <option key={s} value={s}>
            {t(`${k}.authorization.scope.${s}`)}
          </option>
        ))}
      </UiSelect>
      {scope !== 'single' ? (
        <>
          <p className="text-xs text-[var(--text-secondary)]">{t(`${k}.authorization.expandedHint`)}</p>
          <UiInput
            type="number"
            aria-label={t(`${k}.authorization.budgetLabel`)}
            placeholder={t(`${k}.authorization.budgetLabel`)}
            min={reference}
            step={0.01}
            value={limit}
            onChange={(e) => onLimit(e.target.value)}
          />
          <UiInput
            type="number"
            aria-label={t(`${k}.authorization.hoursLabel`)}
            min={1}
            max={maxValidityHours}
            step={1}
            value={hours}
            onChange={(e) => onHours(e.target.value)}
          />
        </>
      ) : null}
    </div>
  );
}
