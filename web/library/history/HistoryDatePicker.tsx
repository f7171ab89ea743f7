// A day chooser with year, month and day wheels; the value is the local
// midnight that starts the chosen day.
import { Calendar, ChevronDown, ChevronUp } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';

import { cx, UiMenuLayer } from '../../shell/ui';
import { fixedTexts } from '../fixedTexts';

const rowHeight = 28;
/** Space between the button and the box under it. */
const pickerGap = 4;
const two = (n: number) => String(n).padStart(2, '0');
export const formatPickerDate = (ms: number) => {
  const d = new Date(ms);
  return `${d.getFullYear()}/${two(d.getMonth() + 1)}/${two(d.getDate())}`;
};
const daysInMonth = (year: number, month: number) => new Date(year, month, 0).getDate();

function Wheel({ values, value, onChange, label }: { values: number[]; value: number; onChange: (v: number) => void; label: (v: number) => string }) {
  const box = useRef<HTMLDivElement>(null);
  const settle = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => {
    const i = values.indexOf(value);
    if (box.current && i >= 0) box.current.scrollTop = i * rowHeight;
  }, [value, values]);
  const step = (delta: number) => {
    const i = Math.min(values.length - 1, Math.max(0, values.indexOf(value) + delta));
    box.current?.scrollTo({ top: i * rowHeight, behavior: 'smooth' });
    onChange(values[i]!);
  };
  const onScroll = () => {
    if (settle.current) clearTimeout(settle.current);
    settle.current = setTimeout(() => {
      const i = Math.round((box.current?.scrollTop ?? 0) / rowHeight);
      const v = values[Math.min(values.length - 1, Math.max(0, i))];
      if (v !== undefined && v !== value) onChange(v);
    }, 80);
  };
  return (
    <div className="flex flex-col items-center">
      <button type="button" onClick={() => step(-1)} className="p-0.5">
        <ChevronUp size={14} />
      </button>
      <div ref={box} onScroll={onScroll} className="history-wheel snap-y snap-mandatory overflow-y-auto" style={{ height: rowHeight * 5 }}>
        <div style={{ height: rowHeight * 2 }} />
        {values.map((v) => (
          <div
            key={v}
            onClick={() => onChange(v)}
            className={cx('flex cursor-pointer snap-center items-center justify-center px-2 text-[length:var(--text-sm)]', v === value && 'font-semibold text-[var(--accent)]')}
            style={{ height: rowHeight }}
          >
            {label(v)}
          </div>
        ))}
        <div style={{ height: rowHeight * 2 }} />
      </div>
      <button type="button" onClick={() => step(1)} className="p-0.5">
        <ChevronDown size={14} />
      </button>
    </div>
  );
}

export function HistoryDatePicker({ value, onChange, placeholder }: { value: number | null; onChange: (v: number | null) => void; placeholder: string }) {
  // Where the box opens: under its button, in window coordinates (the box is drawn over the window).
  const [openAt, setOpenAt] = useState<{ x: number; y: number } | null>(null);
  const close = () => setOpenAt(null);
  const base = new Date(value ?? Date.now());
  const [year, setYear] = useState(base.getFullYear());
  const [month, setMonth] = useState(base.getMonth() + 1);
  const [day, setDay] = useState(base.getDate());
  useEffect(() => {
    const d = new Date(value ?? Date.now());
    setYear(d.getFullYear());
    setMonth(d.getMonth() + 1);
    setDay(d.getDate());
  }, [value]);
  const thisYear = new Date().getFullYear();
  const years = Array.from({ length: 10 }, (_, i) => thisYear - 9 + i);
  const months = Array.from({ length: 12 }, (_, i) => i + 1);
  const days = Array.from({ length: daysInMonth(year, month) }, (_, i) => i + 1);
  const chosenDay = Math.min(day, days.length);
  return (
    <div className="relative">
      <button
        type="button"
        onClick={(e) => {
          const box = e.currentTarget.getBoundingClientRect();
          setOpenAt((at) => (at ? null : { x: box.left, y: box.bottom + pickerGap }));
        }}
        className="flex h-8 items-center gap-1 rounded-[var(--ui-radius-md)] border border-[var(--border-soft)] px-2 text-[length:var(--text-sm)]"
        data-testid="history-date-picker"
      >
        <Calendar size={14} />
        {value !== null ? formatPickerDate(value) : <span className="text-[var(--text-muted)]">{placeholder}</span>}
      </button>
      {openAt && (
        <UiMenuLayer
          at={openAt}
          onClose={close}
          role="dialog"
          testId="history-date-picker-box"
          className="rounded-[var(--ui-radius-md)] border border-[var(--border-soft)] bg-[var(--surface)] p-2 shadow-[var(--shadow-lg)]"
        >
          <div className="flex gap-1">
            <Wheel values={years} value={year} onChange={setYear} label={String} />
            <Wheel values={months} value={month} onChange={setMonth} label={two} />
            <Wheel values={days} value={chosenDay} onChange={setDay} label={two} />
          </div>
          <div className="mt-2 flex justify-end gap-2 text-[length:var(--text-sm)]">
            <button type="button" onClick={() => (onChange(null), close())}>
              {fixedTexts.datePickerClear}
            </button>
            <button type="button" className="text-[var(--accent)]" onClick={() => (onChange(new Date(year, month - 1, chosenDay).getTime()), close())}>
              {fixedTexts.datePickerConfirm}
            </button>
          </div>
        </UiMenuLayer>
      )}
    </div>
  );
}
