// The commander's checklist: the goal, the progress, one row per item with its
// state, and an adjust button that hands the composer a draft about the item.
import { Ban, CheckCircle2, Circle, CircleAlert, Hourglass, Loader2, Pencil, RefreshCw, SkipForward, UserRound, XCircle, type LucideIcon } from 'lucide-react';
import { useTranslation } from 'react-i18next';

import { focusComposerEvent, isClosedTodo, todoProgress, type TodoPlan, type TodoStatus } from './todoPlan';

const k = 'zezazeAgent.v2.commanderTodo';

const statusLook: Record<TodoStatus, { icon: LucideIcon; colour: string; spin?: boolean }> = {
  pending: { icon: Circle, colour: 'text-[var(--text-secondary)]' },
  active: { icon: Loader2, colour: 'text-[var(--accent-primary)]', spin: true },
  'waiting-user': { icon: UserRound, colour: 'text-amber-500' },
  'waiting-external': { icon: Hourglass, colour: 'text-amber-500' },
  blocked: { icon: CircleAlert, colour: 'text-orange-500' },
  failed: { icon: XCircle, colour: 'text-[var(--error)]' },
  cancelled: { icon: Ban, colour: 'text-[var(--text-secondary)]' },
  completed: { icon: CheckCircle2, colour: 'text-emerald-500' },
  skipped: { icon: SkipForward, colour: 'text-[var(--text-secondary)]' },
  replaced: { icon: RefreshCw, colour: 'text-[var(--text-secondary)]' },
};

export function CommanderTodoList({ plan }: { plan: TodoPlan }) {
  const { t } = useTranslation();
  const progress = todoProgress(plan);
  const adjust = (title: string) =>
    window.dispatchEvent(new CustomEvent(focusComposerEvent, { detail: { draft: t(`${k}.adjustDraft`, { title }) } }));
  return (
    <section className="flex flex-col gap-2 rounded border border-[var(--border)] p-3 text-sm" data-testid="agent-todo-list">
      <div className="flex items-baseline justify-between gap-2">
        <h4 className="font-medium">{t(`${k}.title`)}</h4>
        <span className="text-xs text-[var(--text-secondary)]" data-testid="agent-todo-progress">
          {t(`${k}.progress`, progress)}
        </span>
      </div>
      <p className="line-clamp-2 text-xs text-[var(--text-secondary)]">{plan.goal}</p>
      <ul className="flex flex-col gap-1.5">
        {plan.items.map((item) => {
          const look = statusLook[item.status] ?? statusLook.pending;
          const Icon = look.icon;
          const closed = isClosedTodo(item);
          return (
            <li key={item.id} className="flex items-start gap-2" data-testid="agent-todo-item" data-status={item.status}>
              <Icon size={14} className={`mt-0.5 shrink-0 ${look.colour} ${look.spin ? 'animate-spin' : ''}`} />
              <div className="flex min-w-0 flex-1 flex-col">
                <span className={closed ? 'line-through text-[var(--text-secondary)]' : ''}>{item.title}</span>
                {item.reason ? <span className="text-xs text-[var(--text-secondary)]">{item.reason}</span> : null}
              </div>
              <span className={`shrink-0 text-xs ${look.colour}`}>{t(`${k}.vnextState.${item.status}`)}</span>
              {closed ? null : (
                <button
                  type="button"
                  className="shrink-0 text-[var(--text-secondary)] hover:text-[var(--accent-primary)]"
                  title={t(`${k}.adjustItem`, { title: item.title })}
                  aria-label={t(`${k}.adjustItem`, { title: item.title })}
                  onClick={() => adjust(item.title)}
                >
                  <Pencil size={14} />
                </button>
              )}
            </li>
          );
        })}
      </ul>
      <div className="text-xs text-[var(--text-secondary)]">{t(`${k}.revision`, { revision: plan.revision })}</div>
    </section>
  );
}
