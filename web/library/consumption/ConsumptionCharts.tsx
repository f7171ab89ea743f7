// The usage panel's three charts: the daily trend, the model bars and the type donut.
import { useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Bar, BarChart, CartesianGrid, Cell, Legend, Line, LineChart, Pie, PieChart, ResponsiveContainer, Tooltip, XAxis, YAxis } from 'recharts';

import { formatCharge } from '../../shell/text/charge';
import { cx } from '../../shell/ui';
import { fixedTexts, mediaTypeLabels } from '../fixedTexts';
import type { TrendBucket } from './consumption';
import { chartPalette, consumptionMediaTypes, typeColor, typeLabel } from './consumptionStyle';

export type ChartMode = 'count' | 'cost';
const axisTick = { fill: '#6B7280', fontSize: 10 };
const tooltipStyle = {
  contentStyle: { border: '1px solid #e5e7eb', borderRadius: '12px', boxShadow: '0 8px 16px rgba(0, 0, 0, 0.15)', fontSize: 12, color: '#1F2937', background: '#fff' },
  labelStyle: { color: '#111827', fontWeight: 600 },
  itemStyle: { color: '#4B5563' },
};
const money = formatCharge;
const lastPart = (id: string) => id.split('/').pop() ?? id;

function ChartCard({ title, children, testId }: { title: string; children: ReactNode; testId: string }) {
  return (
    <div className="rounded-[var(--ui-radius-lg)] border border-[var(--border-soft)] p-3" data-testid={testId}>
      <div className="mb-2 text-[length:var(--text-sm)] font-medium">{title}</div>
      {children}
    </div>
  );
}
const NoData = ({ testId }: { testId: string }) => {
  const { t } = useTranslation();
  return (
    <div className="rounded-[var(--ui-radius-lg)] border border-[var(--border-soft)] p-6 text-center text-[var(--text-muted)]" data-testid={testId}>
      {t('consumption.noData')}
    </div>
  );
};

export function DailyTrendChart({ data, mode }: { data: TrendBucket[]; mode: ChartMode }) {
  const { t } = useTranslation();
  const [shown, setShown] = useState<Set<string>>(() => new Set(['total']));
  if (data.length === 0) return <NoData testId="chart-trend" />;
  const totalKey = mode === 'count' ? 'count' : 'cost';
  const rows = data.map((b) => ({
    date: b.date,
    total: b[totalKey],
    ...Object.fromEntries(consumptionMediaTypes.map((type) => [type, (mode === 'count' ? b.byType : b.byTypeCost)[type] ?? 0])),
  }));
  const toggle = (key: string) =>
    setShown((s) => {
      const next = new Set(s);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });
  const totalName = mode === 'count' ? t('consumption.totalGenCount') : t('consumption.totalSpend');
  const format = (v: number) => (mode === 'cost' ? money(v) : `${v} ${t('consumption.genCountUnit')}`);
  return (
    <ChartCard title={t('consumption.dailyTrend')} testId="chart-trend">
      <ResponsiveContainer width="100%" height={200}>
        <LineChart data={rows}>
          <CartesianGrid stroke="#6B7280" strokeOpacity={0.15} />
          <XAxis dataKey="date" tick={axisTick} interval="preserveStartEnd" />
          <YAxis width={32} tick={axisTick} label={{ value: mode === 'cost' ? fixedTexts.amountAxis : t('consumption.genCountUnit'), angle: -90, fill: '#6B7280', fontSize: 10 }} />
          <Tooltip {...tooltipStyle} labelFormatter={(l) => `${fixedTexts.datePrefix}${l}`} formatter={(v) => format(Number(v))} />
          {shown.has('total') && <Line type="monotone" dataKey="total" name={totalName} stroke="#FBBF24" strokeWidth={2} dot={{ r: 3 }} activeDot={{ r: 5 }} isAnimationActive={false} />}
          {consumptionMediaTypes
            .filter((type) => shown.has(type))
            .map((type) => (
              <Line key={type} type="monotone" dataKey={type} name={typeLabel(type)} stroke={typeColor(type)} strokeWidth={1.5} dot={{ r: 2.5 }} activeDot={{ r: 4 }} connectNulls isAnimationActive={false} />
            ))}
        </LineChart>
      </ResponsiveContainer>
      <div className="mt-2 flex flex-wrap gap-2 text-[length:var(--text-xs)]">
        {[...consumptionMediaTypes, 'total'].map((key) => {
          const on = shown.has(key);
          const color = key === 'total' ? '#FBBF24' : typeColor(key);
          return (
            <button key={key} type="button" onClick={() => toggle(key)} aria-pressed={on} className={cx('flex items-center gap-1', !on && 'text-[var(--text-muted)]')}>
              <span className="inline-block h-2 w-2 rounded-full" style={{ background: on ? color : '#9CA3AF', opacity: on ? 1 : 0.4 }} />
              {key === 'total' ? totalName : typeLabel(key)}
            </button>
          );
        })}
      </div>
    </ChartCard>
  );
}

export interface ModelBar {
  modelId: string;
  count: number;
  totalCost: number;
  primaryMediaType?: string;
}

export function ModelDistributionChart({ data, mode }: { data: ModelBar[]; mode: ChartMode }) {
  const { t } = useTranslation();
  if (data.length === 0) return <NoData testId="chart-models" />;
  const rows = [...data]
    .sort((a, b) => (mode === 'cost' ? b.totalCost - a.totalCost : b.count - a.count))
    .map((m) => ({ ...m, name: lastPart(m.modelId), value: mode === 'cost' ? m.totalCost : m.count }));
  const height = Math.max(200, rows.length * 32 + 40);
  return (
    <ChartCard title={t('consumption.modelDist')} testId="chart-models">
      <ResponsiveContainer width="100%" height={height}>
        <BarChart data={rows} layout="vertical" barCategoryGap="20%">
          <CartesianGrid stroke="#6B7280" strokeOpacity={0.15} />
          <XAxis type="number" tick={axisTick} label={{ value: mode === 'cost' ? fixedTexts.amountAxis : t('consumption.callCount'), fill: '#6B7280', fontSize: 10, position: 'insideBottom' }} />
          <YAxis
            type="category"
            dataKey="name"
            width={80}
            tick={axisTick}
            tickFormatter={(name: string) => {
              const row = rows.find((r) => r.name === name);
              return row?.primaryMediaType ? `${name} [${typeLabel(row.primaryMediaType)}]` : name;
            }}
          />
          <Tooltip
            {...tooltipStyle}
            labelFormatter={() => (mode === 'cost' ? t('consumption.totalSpend') : t('consumption.callCount'))}
            formatter={(v, _n, item) => {
              const row = (item as { payload?: ModelBar }).payload;
              if (mode === 'cost') return money(Number(v));
              const type = row?.primaryMediaType ? ` (${typeLabel(row.primaryMediaType)})` : '';
              return `${v} ${fixedTexts.times}${type}`;
            }}
          />
          <Bar dataKey="value" radius={[0, 4, 4, 0]} isAnimationActive={false}>
            {rows.map((r, i) => (
              <Cell key={r.modelId} fill={chartPalette[i % chartPalette.length]} />
            ))}
          </Bar>
        </BarChart>
      </ResponsiveContainer>
    </ChartCard>
  );
}

export function TypeDistributionChart({ data, mode }: { data: { type: string; count: number; totalCost: number }[]; mode: ChartMode }) {
  const { t } = useTranslation();
  if (data.length === 0) return <NoData testId="chart-types" />;
  const rows = data.map((d) => ({ ...d, name: mediaTypeLabels[d.type] ?? d.type, value: mode === 'cost' ? d.totalCost : d.count }));
  return (
    <ChartCard title={t('consumption.mediaTypeDist')} testId="chart-types">
      <ResponsiveContainer width="100%" height={220}>
        <PieChart>
          <Pie data={rows} dataKey="value" nameKey="name" innerRadius={48} outerRadius={82} paddingAngle={2} isAnimationActive={false}>
            {rows.map((r) => (
              <Cell key={r.type} fill={typeColor(r.type)} />
            ))}
          </Pie>
          <Tooltip
            {...tooltipStyle}
            labelFormatter={() => (mode === 'cost' ? t('consumption.costOrCount') : t('consumption.countOrCost'))}
            formatter={(_v, _n, item) => {
              const row = (item as { payload?: { count: number; totalCost: number } }).payload!;
              return mode === 'cost' ? `${money(row.totalCost)} (${row.count} ${fixedTexts.times})` : `${row.count} ${fixedTexts.times} (${money(row.totalCost)})`;
            }}
          />
          <Legend wrapperStyle={{ fontSize: 12 }} />
        </PieChart>
      </ResponsiveContainer>
    </ChartCard>
  );
}
