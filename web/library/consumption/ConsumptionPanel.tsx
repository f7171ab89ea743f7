// The usage statistics panel: overview, charts, the consumption entries and
// the budget, over the consumption store and the balance.
import { useVirtualizer } from '@tanstack/react-virtual';
import { AlertTriangle, ArrowDown, ArrowUp, Bot, Filter, Image as ImageIcon, MessageSquare, Mic, Music, RefreshCw, TrendingDown, TrendingUp, Video, X } from 'lucide-react';
import { lazy, Suspense, useMemo, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

import { formatCharge } from '../../shell/text/charge';
import { UiCheckbox, UiChipButton, UiCutText, UiIconButton, UiInput, cx } from '../../shell/ui';
import { fixedTexts } from '../fixedTexts';
import { useBalanceStore } from './balanceStore';
import type { ChartMode } from './ConsumptionCharts';
import {
  consumptionBudgetStatus,
  consumptionDailyTrend,
  consumptionModelBreakdown,
  consumptionService,
  consumptionTypeDistribution,
  inferMediaTypeFromModel,
  recordCost,
  summarizeConsumption,
  useConsumptionStore,
  weekOverWeekChange,
  type BudgetConfig,
  type BudgetLine,
  type ConsumptionRecord,
} from './consumption';
import { consumptionMediaTypes, typeColor, typeLabel } from './consumptionStyle';

// The chart library is large and only this tab draws with it: it loads when the tab first shows.
const loadCharts = () => import('./ConsumptionCharts');
const DailyTrendChart = lazy(() => loadCharts().then((m) => ({ default: m.DailyTrendChart })));
const ModelDistributionChart = lazy(() => loadCharts().then((m) => ({ default: m.ModelDistributionChart })));
const TypeDistributionChart = lazy(() => loadCharts().then((m) => ({ default: m.TypeDistributionChart })));

type Tab = 'overview' | 'charts' | 'history' | 'budget';
const historyRowEstimate = 72;

export function useConsumptionStats({ days = 30 }: { days?: number } = {}) {
  const records = useConsumptionStore((s) => s.records);
  const budgetConfig = useConsumptionStore((s) => s.budgetConfig);
  const summary = useMemo(() => summarizeConsumption(records, { days }), [records, days]);
  const modelBreakdown = useMemo(() => consumptionModelBreakdown(records).slice(0, 10), [records]);
  const typeDistribution = useMemo(() => consumptionTypeDistribution(records), [records]);
  const dailyTrend = useMemo(() => consumptionDailyTrend(records, days), [records, days]);
  const budgetStatus = useMemo(() => consumptionBudgetStatus(records, budgetConfig), [records, budgetConfig]);
  return { records, totalRecords: records.length, summary, modelBreakdown, typeDistribution, dailyTrend, budgetStatus, budgetConfig };
}

/** 12.5s, 3m7s or 2h15m. */
export function formatProcessingTime(seconds: number): string {
  if (seconds < 60) return `${seconds.toFixed(1)}s`;
  if (seconds < 3600) return `${Math.floor(seconds / 60)}m${Math.round(seconds % 60)}s`;
  return `${Math.floor(seconds / 3600)}h${Math.floor((seconds % 3600) / 60)}m`;
}

export const dayOfYear = (now = Date.now()) => Math.floor((now - new Date(new Date(now).getFullYear(), 0, 1).getTime()) / 86_400_000) + 1;

const lastPart = (id: string | null) => (id ? (id.split('/').pop() ?? id) : '-');
const four = (n: number) => n.toFixed(4);
const lineColor = (line: BudgetLine) => (line.isOverLimit ? 'text-red-500' : line.shouldWarn ? 'text-amber-500' : '');
const barColor = (line: BudgetLine) => (line.isOverLimit ? 'bg-red-500' : line.shouldWarn ? 'bg-amber-500' : 'bg-[image:var(--accent-gradient,linear-gradient(90deg,var(--accent),var(--accent)))]');

function Card({ children, className, testId }: { children: ReactNode; className?: string; testId?: string }) {
  return (
    <div className={cx('rounded-[var(--ui-radius-lg)] border border-[var(--border-soft)] p-3', className)} data-testid={testId}>
      {children}
    </div>
  );
}

function Bar({ line }: { line: BudgetLine }) {
  return (
    <div className="mt-1 h-1.5 overflow-hidden rounded bg-[var(--surface-muted)]">
      <div className={cx('h-full', barColor(line))} style={{ width: `${Math.min(line.percentage, 100)}%` }} />
    </div>
  );
}

function Overview({ stats, records }: { stats: ReturnType<typeof useConsumptionStats>; records: ConsumptionRecord[] }) {
  const { t } = useTranslation();
  const balance = useBalanceStore((s) => s.balance);
  const unit = useBalanceStore((s) => s.unit);
  const loading = useBalanceStore((s) => s.loading);
  const level = useBalanceStore((s) => s.warningLevel);
  const { summary, budgetStatus, typeDistribution } = stats;
  const allTotal = useMemo(() => records.reduce((sum, r) => sum + recordCost(r), 0), [records]);
  const change = useMemo(() => weekOverWeekChange(records), [records]);
  const { daily, monthly } = budgetStatus;
  const alert = budgetStatus.isOverBudget || daily.shouldWarn || monthly.shouldWarn;
  return (
    <div className="space-y-3">
      <Card className={level !== 'none' ? 'bg-orange-500/10' : 'bg-green-500/10'} testId="consumption-balance">
        <div className="flex items-center justify-between text-[length:var(--text-sm)]">
          <span>{t('consumption.balance')}</span>
          {!loading && (
            <UiIconButton className="!h-7 !w-7" title={t('consumption.refreshBalance')} onClick={() => void useBalanceStore.getState().refreshBalance(true)}>
              <RefreshCw size={12} />
            </UiIconButton>
          )}
        </div>
        <div className={cx('text-xl font-semibold', level !== 'none' && 'text-red-500')}>
          {balance !== null ? `${four(balance)} ${unit}` : loading ? t('common.loading') : '--'}
        </div>
        {level === 'critical' && <div className="text-[length:var(--text-xs)] text-red-500">{t('consumption.insufficientWarning')}</div>}
        {level === 'low' && <div className="text-[length:var(--text-xs)] text-amber-500">{t('consumption.lowBalanceHint')}</div>}
      </Card>
      <Card testId="consumption-spending">
        <div className="text-[length:var(--text-sm)] text-[var(--text-secondary)]">{t('consumption.totalSpent', { count: four(allTotal) })}</div>
        <div className="flex items-baseline gap-2">
          <span className="text-2xl font-semibold" data-testid="consumption-total">
            {four(summary.totalCost)} {unit}
          </span>
          {change !== null && (
            <span className={cx('flex items-center gap-0.5 text-[length:var(--text-xs)]', change >= 0 ? 'text-red-500' : 'text-green-500')} data-testid="consumption-week-compare">
              {change >= 0 ? <TrendingUp size={12} /> : <TrendingDown size={12} />}
              {change >= 0 ? '+' : ''}
              {change.toFixed(1)}% {t('consumption.weekCompare')}
            </span>
          )}
        </div>
        <div className="text-[length:var(--text-xs)] text-[var(--text-muted)]">
          {t('consumption.avgPerGen', { value: four(summary.averageCostPerGeneration) })} · {summary.uniqueModels} {t('consumption.modelUnit')}
        </div>
      </Card>
      <Card>
        <div className="mb-1 text-[length:var(--text-sm)] font-medium">{t('consumption.usageStatsTitle')}</div>
        <div className="space-y-0.5 text-[length:var(--text-sm)]">
          <div className="flex justify-between">
            <span>{t('consumption.totalDuration')}</span>
            <span>{formatProcessingTime(summary.totalProcessingTime)}</span>
          </div>
          <div className="flex justify-between">
            <span>{t('consumption.mostUsedModel')}</span>
            <span data-testid="consumption-most-used">{lastPart(summary.mostUsedModel)}</span>
          </div>
          <div className="flex justify-between">
            <span>{t('consumption.avgDuration')}</span>
            <span>{t('consumption.seconds', { count: summary.totalCount ? Math.round(summary.totalProcessingTime / summary.totalCount) : 0 })}</span>
          </div>
        </div>
      </Card>
      <Card>
        <div className="mb-1 text-[length:var(--text-sm)] font-medium">{t('consumption.budgetUsageTitle')}</div>
        {daily.limit === null && monthly.limit === null ? (
          <div className="text-[length:var(--text-sm)] text-[var(--text-muted)]">{t('consumption.noBudgetSet')}</div>
        ) : (
          (
            [
              ['consumption.today', daily],
              ['consumption.month', monthly],
            ] satisfies [string, BudgetLine][]
          )
            .filter(([, line]) => line.limit !== null)
            .map(([key, l]) => {
              return (
                <div key={key} className="text-[length:var(--text-sm)]">
                  <div className="flex justify-between">
                    <span>{t(key)}</span>
                    <span className={lineColor(l)}>
                      {four(l.used)} / {four(l.limit!)} {unit}
                    </span>
                  </div>
                  <Bar line={l} />
                </div>
              );
            })
        )}
      </Card>
      <Card>
        <div className="mb-1 text-[length:var(--text-sm)] font-medium">{t('consumption.mediaTypeDist')}</div>
        <div className="flex flex-wrap gap-1">
          {typeDistribution.map((d) => (
            <span key={d.type} data-testid={`consumption-type-${d.type}`} className="flex items-center gap-1 rounded-full bg-[var(--surface-muted)] px-2 py-0.5 text-[length:var(--text-xs)]">
              <span className="inline-block h-2 w-2 rounded-full" style={{ background: typeColor(d.type) }} />
              {typeLabel(d.type)} {d.count}{fixedTexts.times} ({d.percentage.toFixed(0)}%)
            </span>
          ))}
        </div>
      </Card>
      {alert && (
        <Card className={budgetStatus.isOverBudget ? 'border-red-400 bg-red-500/10' : 'border-amber-400 bg-amber-500/10'} testId="consumption-budget-alert">
          <div className="flex items-center gap-1 font-medium">
            <AlertTriangle size={14} />
            {t(budgetStatus.isOverBudget ? 'consumption.budgetOverLimit' : 'consumption.budgetNearLimit')}
          </div>
          {(
            [
              ['consumption.todayUsageTemplate', daily],
              ['consumption.monthUsageTemplate', monthly],
            ] as const
          )
            .filter(([, l]) => (l.limit ?? 0) > 0)
            .map(([key, l]) => (
              <div key={key} className={cx('text-[length:var(--text-sm)]', l.isOverLimit || l.shouldWarn ? 'text-red-500' : 'text-[var(--text-muted)]')}>
                {t(key, { usage: four(l.used), limit: l.limit !== null ? four(l.limit) : '-' })}
                {l.isOverLimit ? ' ⚠️' : ''}
              </div>
            ))}
        </Card>
      )}
    </div>
  );
}

const typeIcons: Record<string, typeof ImageIcon> = { image: ImageIcon, video: Video, music: Music, tts: Mic, chat: MessageSquare };
const two = (n: number) => String(n).padStart(2, '0');
const shortTime = (ms: number) => {
  const d = new Date(ms);
  return `${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}`;
};
/** The source key of the string tables: canvas results show "consumption.source.canvas". */
const sourceKey = (source: string) => `consumption.source.${source === 'zezaze' ? 'canvas' : source}`;

export function filterConsumptionRecords(records: readonly ConsumptionRecord[], search: string, type: string, sortKey: 'date' | 'cost', order: 'asc' | 'desc') {
  const query = search.trim() ? search.toLowerCase() : '';
  const list = records.filter(
    (r) =>
      (!query || r.modelId.toLowerCase().includes(query) || (r.promptPreview ?? '').toLowerCase().includes(query)) &&
      (type === 'all' || inferMediaTypeFromModel(r.modelId) === type),
  );
  const value = (r: ConsumptionRecord) => (sortKey === 'date' ? r.timestamp : r.cost);
  return list.sort((a, b) => (order === 'desc' ? value(b) - value(a) : value(a) - value(b)));
}

export function ConsumptionHistoryList({ records }: { records: ConsumptionRecord[] }) {
  const { t } = useTranslation();
  const [search, setSearch] = useState('');
  const [type, setType] = useState('all');
  const [sortKey, setSortKey] = useState<'date' | 'cost'>('date');
  const [order, setOrder] = useState<'asc' | 'desc'>('desc');
  const [filtersOpen, setFiltersOpen] = useState(false);
  const shown = useMemo(() => filterConsumptionRecords(records, search, type, sortKey, order), [records, search, type, sortKey, order]);
  const scroller = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({ count: shown.length, getScrollElement: () => scroller.current, estimateSize: () => historyRowEstimate, overscan: 8 });
  const sortButton = (key: 'date' | 'cost', label: string) => (
    <UiChipButton active={sortKey === key} onClick={() => (sortKey === key ? setOrder(order === 'desc' ? 'asc' : 'desc') : setSortKey(key))}>
      {label}
      {sortKey === key && (order === 'desc' ? <ArrowDown size={12} /> : <ArrowUp size={12} />)}
    </UiChipButton>
  );
  return (
    <div className="space-y-2">
      <div className="flex items-center justify-between">
        <span className="font-medium">
          {t('consumption.historyTitle')} ({t('consumption.recordCount', { count: shown.length })})
        </span>
        <UiChipButton active={filtersOpen} onClick={() => setFiltersOpen(!filtersOpen)}>
          <Filter size={12} />
          {t('consumption.filter')}
        </UiChipButton>
      </div>
      {filtersOpen && (
        <div className="space-y-2 text-[length:var(--text-sm)]">
          <UiInput className="!h-8" value={search} placeholder={t('consumption.searchPlaceholder')} onChange={(e) => setSearch(e.target.value)} data-testid="consumption-search" />
          <div className="flex flex-wrap items-center gap-1">
            <span>{t('consumption.typeLabel')}</span>
            <UiChipButton active={type === 'all'} onClick={() => setType('all')}>
              {t('consumption.allTypes')}
            </UiChipButton>
            {consumptionMediaTypes.map((m) => (
              <UiChipButton key={m} active={type === m} onClick={() => setType(m)}>
                {typeLabel(m)}
              </UiChipButton>
            ))}
          </div>
          <div className="flex items-center gap-1">
            <span>{t('consumption.sortLabel')}</span>
            {sortButton('date', t('consumption.timeCol'))}
            {sortButton('cost', t('consumption.spendCol'))}
          </div>
        </div>
      )}
      {shown.length === 0 ? (
        <div className="py-6 text-center text-[var(--text-muted)]">{t('consumption.noMatchRecords')}</div>
      ) : (
        <div ref={scroller} className="max-h-[500px] overflow-y-auto ui-scrollbar" data-testid="consumption-history-list">
          <div className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
            {virtualizer.getVirtualItems().map((item) => {
              const r = shown[item.index]!;
              const inferred = inferMediaTypeFromModel(r.modelId);
              const Icon = typeIcons[inferred] ?? Bot;
              return (
                <div key={r.id} ref={virtualizer.measureElement} data-index={item.index} className="absolute left-0 flex w-full items-start gap-2 border-b border-[var(--border-soft)] py-2" style={{ top: item.start }} data-testid="consumption-entry">
                  <div className="flex h-8 w-8 shrink-0 items-center justify-center rounded" style={{ background: `${typeColor(inferred)}22` }}>
                    <Icon size={14} color={typeColor(inferred)} />
                  </div>
                  <div className="min-w-0 flex-1 text-[length:var(--text-sm)]">
                    <div className="flex flex-wrap items-center gap-1">
                      <UiCutText text={lastPart(r.modelId)} className="font-medium" />
                      <span className="rounded bg-[var(--surface-muted)] px-1 text-[10px]">{typeLabel(inferred)}</span>
                      {r.source && <span className="rounded bg-[var(--surface-muted)] px-1 text-[10px]">{t(sourceKey(r.source))}</span>}
                    </div>
                    <div className="text-[length:var(--text-xs)] text-[var(--text-muted)]">
                      {shortTime(r.timestamp)}
                      {r.channelGroup && ` · ${t('consumption.mediaTypeCol')}: ${r.channelGroup}`}
                      {r.taskThreadId && ` · ${t('consumption.taskReference', { id: r.taskThreadId.slice(0, 8) })}`}
                      {r.dimensions?.duration ? ` · ${r.dimensions.duration.toFixed(1)}s` : ''}
                    </div>
                    {r.promptPreview && <UiCutText as="div" text={r.promptPreview} className="text-[length:var(--text-xs)] text-[var(--text-secondary)]" />}
                  </div>
                  <div className="text-right text-[length:var(--text-sm)]">
                    <div>{r.costStatus === 'unavailable' ? t('consumption.costUnavailable') : formatCharge(r.cost)}</div>
                    {r.processingDurationMs ? <div className="text-[length:var(--text-xs)] text-[var(--text-muted)]">{(r.processingDurationMs / 1000).toFixed(1)}s</div> : null}
                  </div>
                </div>
              );
            })}
          </div>
        </div>
      )}
    </div>
  );
}

function LimitField({ label, value, step, onChange }: { label: string; value: number | null; step: number; onChange: (v: number) => void }) {
  return (
    <label className="flex items-center justify-between gap-2 text-[length:var(--text-sm)]">
      <span>{label}</span>
      <UiInput
        type="number"
        min={0}
        step={step}
        className="!h-8 w-32"
        placeholder={fixedTexts.noLimit}
        value={value && value > 0 ? value : ''}
        onChange={(e) => onChange(e.target.value === '' ? 0 : Number(e.target.value))}
      />
    </label>
  );
}

export function BudgetSettingsForm({ budgetConfig }: { budgetConfig: BudgetConfig }) {
  const { t } = useTranslation();
  const update = consumptionService.updateBudgetConfig;
  const anyLimit = (budgetConfig.dailyLimit ?? 0) > 0 || (budgetConfig.monthlyLimit ?? 0) > 0;
  return (
    <Card testId="budget-form">
      <div className="mb-2 font-medium">{t('consumption.budgetConfig')}</div>
      <div className="space-y-2">
        <LimitField label={t('consumption.dailyLimit')} value={budgetConfig.dailyLimit} step={1} onChange={(v) => update({ dailyLimit: v })} />
        <LimitField label={t('consumption.monthlyLimit')} value={budgetConfig.monthlyLimit} step={10} onChange={(v) => update({ monthlyLimit: v })} />
        {anyLimit && (
          <label className="flex items-center gap-2 text-[length:var(--text-sm)]">
            <span>{t('consumption.warningThreshold')}</span>
            <input type="range" min={50} max={95} step={5} value={budgetConfig.warningThreshold} onChange={(e) => update({ warningThreshold: Number(e.target.value) })} className="flex-1" />
            <span>{budgetConfig.warningThreshold}%</span>
          </label>
        )}
        <div className="flex items-center justify-between text-[length:var(--text-sm)]">
          <span>{t('consumption.warnNearLimit')}</span>
          <UiCheckbox checked={budgetConfig.enableWarning} onCheckedChange={(v: boolean) => update({ enableWarning: v })} />
        </div>
        <div className="flex items-center justify-between text-[length:var(--text-sm)]">
          <span>{t('consumption.blockOnExceed')}</span>
          <UiCheckbox checked={budgetConfig.enableHardStop} onCheckedChange={(v: boolean) => update({ enableHardStop: v })} />
        </div>
        <div className="text-[length:var(--text-xs)] text-[var(--text-muted)]">{t('consumption.budgetHelpText')}</div>
      </div>
    </Card>
  );
}

function Budget({ stats }: { stats: ReturnType<typeof useConsumptionStats> }) {
  const { t } = useTranslation();
  const { daily, monthly } = stats.budgetStatus;
  const cfg = stats.budgetConfig;
  const card = (label: string, l: BudgetLine) => (
    <Card key={label}>
      <div className="text-[length:var(--text-sm)]">{label}</div>
      <div className={cx('font-semibold', lineColor(l) || 'text-[var(--accent)]')}>
        ¥{four(l.used)} / ¥{four(l.limit ?? 0)}
      </div>
      <Bar line={l} />
    </Card>
  );
  return (
    <div className="space-y-3">
      <BudgetSettingsForm budgetConfig={cfg} />
      <div className="font-medium">{t('consumption.currentStatus')}</div>
      {(cfg.dailyLimit ?? 0) > 0 && card(t('consumption.todayUsageLabel'), daily)}
      {(cfg.monthlyLimit ?? 0) > 0 && card(t('consumption.monthUsageLabel'), monthly)}
      {!((cfg.dailyLimit ?? 0) > 0) && !((cfg.monthlyLimit ?? 0) > 0) && <div className="text-[var(--text-muted)]">{t('consumption.noBudgetSetDetail')}</div>}
    </div>
  );
}

const periods: { value: number; key: string; params: Record<string, number> }[] = [
  // The count picks the singular where the language has one ("1 day").
  { value: 1, key: 'consumption.daysUnit', params: { days: 1, count: 1 } },
  { value: 7, key: 'consumption.daysUnit', params: { days: 7, count: 7 } },
  { value: 30, key: 'consumption.monthsUnit', params: { months: 1, count: 1 } },
  { value: 90, key: 'consumption.monthsUnit', params: { months: 3, count: 3 } },
  { value: -1, key: 'consumption.thisYear', params: {} },
];

export function ConsumptionPanel({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation();
  const [tab, setTab] = useState<Tab>('overview');
  const [period, setPeriod] = useState(30);
  const [mode, setMode] = useState<ChartMode>('count');
  const days = period === -1 ? dayOfYear() : period;
  const stats = useConsumptionStats({ days });
  return (
    <div className="space-y-3 p-6" data-testid="consumption-panel">
      <div className="flex items-center justify-between">
        <h2 className="text-lg font-semibold">{t('consumption.statsTitle')}</h2>
        <UiIconButton className="!h-8 !w-8" title={t('consumption.closePanel')} onClick={onClose}>
          <X size={16} />
        </UiIconButton>
      </div>
      <div className="flex flex-wrap items-center gap-2">
        <div className="flex flex-wrap gap-1">
          {periods.map((p) => (
            <UiChipButton key={p.value} active={period === p.value} onClick={() => setPeriod(p.value)} data-testid={`consumption-period-${p.value}`}>
              {t(p.key, p.params)}
            </UiChipButton>
          ))}
        </div>
        <div className="flex gap-3">
          {(['overview', 'charts', 'history', 'budget'] as const).map((k) => (
            <button
              key={k}
              type="button"
              onClick={() => setTab(k)}
              data-testid={`consumption-tab-${k}`}
              className={cx('pb-0.5 text-[length:var(--text-sm)]', tab === k ? 'border-b-2 border-[var(--accent)] text-[var(--accent)]' : 'text-[var(--text-secondary)]')}
            >
              {t(`consumption.tab${k[0]!.toUpperCase()}${k.slice(1)}`)}
            </button>
          ))}
        </div>
        <span className="ml-auto text-[length:var(--text-xs)] text-[var(--text-muted)]">{t('consumption.recordCountUnit', { count: stats.totalRecords })}</span>
      </div>
      <div className="min-h-[320px]">
        {tab === 'overview' && <Overview stats={stats} records={stats.records} />}
        {tab === 'charts' && (
          <div className="space-y-3">
            <div className="flex gap-1">
              <UiChipButton active={mode === 'count'} onClick={() => setMode('count')}>
                {t('consumption.countMode')}
              </UiChipButton>
              <UiChipButton active={mode === 'cost'} onClick={() => setMode('cost')} data-testid="consumption-cost-mode">
                {t('consumption.costMode')}
              </UiChipButton>
            </div>
            <Suspense fallback={null}>
              <DailyTrendChart data={stats.dailyTrend} mode={mode} />
              <ModelDistributionChart data={stats.modelBreakdown} mode={mode} />
              <TypeDistributionChart data={stats.typeDistribution} mode={mode} />
            </Suspense>
          </div>
        )}
        {tab === 'history' && <ConsumptionHistoryList records={stats.records} />}
        {tab === 'budget' && <Budget stats={stats} />}
      </div>
    </div>
  );
}
