// The prompt editor of generation nodes: a text area over a layer that shows
// reference tokens as chips; "@" opens a picker of the incoming items, and
// Backspace or Delete removes a token as a whole.
import { useLayoutEffect, useRef, useState } from 'react';

import { insertReferenceToken, parseReferenceTokens, referenceTokenText, removeTokenBlocks, type ReferenceCounts, type ReferenceKind } from './referenceTokens';

export interface ReferenceItem {
  kind: ReferenceKind;
  number: number;
  label: string;
  previewUrl?: string;
  disabled?: boolean;
}

export interface ReferencePromptEditorProps {
  value: string;
  onChange: (value: string) => void;
  items: readonly ReferenceItem[];
  placeholder?: string;
  onSubmitShortcut?: () => void;
  footer?: React.ReactNode;
}

function countsOf(items: readonly ReferenceItem[]): ReferenceCounts {
  const counts: ReferenceCounts = {};
  for (const item of items) counts[item.kind] = Math.max(counts[item.kind] ?? 0, item.number);
  return counts;
}

export function ReferencePromptEditor({ value, onChange, items, placeholder, onSubmitShortcut, footer }: ReferencePromptEditorProps) {
  const area = useRef<HTMLTextAreaElement>(null);
  const layer = useRef<HTMLDivElement>(null);
  const [picker, setPicker] = useState<number | null>(null);
  const caret = useRef<number | null>(null);
  const counts = countsOf(items);
  const enabled = items.filter((i) => !i.disabled);

  useLayoutEffect(() => {
    if (caret.current !== null && area.current) {
      area.current.setSelectionRange(caret.current, caret.current);
      caret.current = null;
    }
  });

  const write = (text: string, at: number) => {
    caret.current = at;
    onChange(text);
  };

  const insert = (item: ReferenceItem) => {
    const el = area.current;
    const at = el?.selectionStart ?? value.length;
    // The "@" that opened the picker gives way to the token.
    const base = value[at - 1] === '@' ? value.slice(0, at - 1) + value.slice(at) : value;
    const edit = insertReferenceToken(base, value[at - 1] === '@' ? at - 1 : at, referenceTokenText(item.kind, item.number));
    setPicker(null);
    write(edit.text, edit.caret);
    el?.focus();
  };

  const onKeyDown = (e: React.KeyboardEvent<HTMLTextAreaElement>) => {
    if (picker !== null && enabled.length > 0) {
      if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        setPicker((i) => ((i ?? 0) + (e.key === 'ArrowDown' ? 1 : enabled.length - 1)) % enabled.length);
        return;
      }
      if (e.key === 'Enter') {
        e.preventDefault();
        insert(enabled[picker] ?? enabled[0]!);
        return;
      }
      if (e.key === 'Escape') {
        e.preventDefault();
        setPicker(null);
        return;
      }
    }
    if ((e.ctrlKey || e.metaKey) && e.key === 'Enter') {
      e.preventDefault();
      onSubmitShortcut?.();
      return;
    }
    if (e.key === 'Backspace' || e.key === 'Delete') {
      const el = e.currentTarget;
      const edit = removeTokenBlocks(value, el.selectionStart, el.selectionEnd, e.key, counts);
      if (edit) {
        e.preventDefault();
        write(edit.text, edit.caret);
      }
    }
  };

  const segments: React.ReactNode[] = [];
  let last = 0;
  for (const token of parseReferenceTokens(value, counts)) {
    segments.push(value.slice(last, token.start));
    segments.push(
      <mark key={token.start} className="vz-prompt__token">
        {value.slice(token.start, token.end)}
      </mark>,
    );
    last = token.end;
  }
  segments.push(value.slice(last) + '\n');

  return (
    <div className="vz-prompt nodrag nowheel">
      <div className="vz-prompt__layer" ref={layer} aria-hidden>
        {segments}
      </div>
      <textarea
        ref={area}
        className="vz-prompt__input"
        value={value}
        placeholder={placeholder}
        data-testid="prompt-editor"
        onChange={(e) => {
          const text = e.target.value;
          const at = e.target.selectionStart;
          onChange(text);
          if (text.length > value.length && text[at - 1] === '@' && enabled.length > 0) setPicker(0);
        }}
        onKeyDown={onKeyDown}
        onScroll={(e) => {
          if (layer.current) layer.current.scrollTop = e.currentTarget.scrollTop;
        }}
        onBlur={() => setTimeout(() => setPicker(null), 150)}
      />
      {picker !== null && items.length > 0 ? (
        <ul className="vz-prompt__picker" role="listbox" data-testid="reference-picker">
          {items.map((item) => (
            <li
              key={`${item.kind}-${item.number}`}
              role="option"
              aria-selected={enabled[picker] === item}
              aria-disabled={item.disabled}
              className={enabled[picker] === item ? 'is-active' : undefined}
              onMouseDown={(e) => {
                e.preventDefault();
                if (!item.disabled) insert(item);
              }}
            >
              {item.previewUrl && item.kind === 'image' ? <img src={item.previewUrl} alt="" /> : null}
              {item.label}
            </li>
          ))}
        </ul>
      ) : null}
      {footer ? <div className="vz-prompt__footer">{footer}</div> : null}
    </div>
  );
}
