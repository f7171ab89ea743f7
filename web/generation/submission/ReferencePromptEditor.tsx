// The prompt editor of generation nodes: a text area over a layer that shows
// reference tokens as chips; "@" opens a picker of the incoming items at the
// caret, hovering a token shows its item, and Backspace or Delete removes a
// token as a whole.
import { memo, useLayoutEffect, useRef } from 'react';

import { UiOwnForm, useTextDraft } from '../../shell/ui';
import { insertReferenceToken, parseReferenceTokens, referenceTokenText, removeTokenBlocks, type ReferenceCounts, type ReferenceToken } from './referenceTokens';
import { ReferencePicker, ReferenceTooltip, useReferencePicker, useReferenceTooltip, type ReferenceItem } from './ReferencePopups';

export type { ReferenceItem } from './ReferencePopups';

export interface ReferencePromptEditorProps {
  value: string;
  onChange: (value: string) => void;
  items: readonly ReferenceItem[];
  placeholder?: string;
  onSubmitShortcut?: () => void;
  footer?: React.ReactNode;
}

/**
 * Typed text reaches the node after this pause (and at once on leaving the
 * editor, a token edit or the submit shortcut): a write into the canvas store
 * draws the whole node again, too slow to do on every key of a long prompt.
 */
export const promptCommitDelayMs = 250;
const promptHandOn = { afterPauseMs: promptCommitDelayMs };

function countsOf(items: readonly ReferenceItem[]): ReferenceCounts {
  const counts: ReferenceCounts = {};
  for (const item of items) counts[item.kind] = Math.max(counts[item.kind] ?? 0, item.number);
  return counts;
}

export function ReferencePromptEditor({ value: stored, onChange, items, placeholder, onSubmitShortcut, footer }: ReferencePromptEditorProps) {
  const { draft: value, change, flush } = useTextDraft(stored, onChange, promptHandOn);
  const area = useRef<HTMLTextAreaElement>(null);
  const layer = useRef<HTMLDivElement>(null);
  const layerText = useRef<HTMLDivElement>(null);
  const caret = useRef<number | null>(null);
  const picker = useReferencePicker();
  const tooltip = useReferenceTooltip(layer, items);
  const counts = countsOf(items);
  const enabled = items.filter((i) => !i.disabled);

  // The field is not controlled: a controlled one has its whole text compared and written back as its default on
  // every key. Only a text that is not what the field shows (from outside, a token edit) is written into it.
  useLayoutEffect(() => {
    const el = area.current;
    if (!el) return;
    if (el.value !== value) el.value = value;
    if (caret.current !== null) {
      el.setSelectionRange(caret.current, caret.current);
      caret.current = null;
    }
  });

  const write = (text: string, at: number) => {
    caret.current = at;
    change(text, true);
  };

  const insert = (item: ReferenceItem) => {
    const el = area.current;
    const at = el?.selectionStart ?? value.length;
    // The "@" that opened the picker gives way to the token.
    const base = value[at - 1] === '@' ? value.slice(0, at - 1) + value.slice(at) : value;
    const edit = insertReferenceToken(base, value[at - 1] === '@' ? at - 1 : at, referenceTokenText(item.kind, item.number));
    picker.close();
    write(edit.text, edit.caret);
    el?.focus();
  };

  const onKeyDown = (e: React.KeyboardEvent<HTMLTextAreaElement>) => {
    if (picker.active !== null && enabled.length > 0) {
      if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        picker.setActive((i) => ((i ?? 0) + (e.key === 'ArrowDown' ? 1 : enabled.length - 1)) % enabled.length);
        return;
      }
      if (e.key === 'Enter') {
        e.preventDefault();
        insert(enabled[picker.active] ?? enabled[0]!);
        return;
      }
      if (e.key === 'Escape') {
        e.preventDefault();
        picker.close();
        return;
      }
    }
    if ((e.ctrlKey || e.metaKey) && e.key === 'Enter') {
      e.preventDefault();
      flush();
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

  const tokens = parseReferenceTokens(value, counts);

  return (
    <div className="vz-prompt nodrag nowheel">
      <div className="vz-prompt__layer" ref={layer} aria-hidden>
        <div className="vz-prompt__layer-text" ref={layerText}>
          <ChipLayerText text={value.slice(0, tokens.at(-1)?.end ?? 0)} tokens={tokens} />
        </div>
      </div>
      <UiOwnForm>
        <textarea
          ref={area}
          className="vz-prompt__input"
          placeholder={placeholder}
          data-testid="prompt-editor"
          onChange={(e) => {
            const text = e.target.value;
            const at = e.target.selectionStart;
            change(text);
            if (text.length > value.length && text[at - 1] === '@' && enabled.length > 0) picker.open(e.target, at);
          }}
          onBlur={flush}
          onMouseMove={tooltip.onHover}
          onMouseLeave={tooltip.hide}
          onKeyDown={onKeyDown}
          onScroll={(e) => {
            // Moved, not scrolled: the layer's text ends at its last token, so it may be shorter than the field's.
            if (layerText.current) layerText.current.style.transform = `translateY(${-e.currentTarget.scrollTop}px)`;
          }}
        />
      </UiOwnForm>
      {picker.active !== null && items.length > 0 ? (
        <ReferencePicker listRef={picker.listRef} place={picker.place} items={items} activeItem={enabled[picker.active]} onPick={insert} />
      ) : null}
      {tooltip.tooltip ? <ReferenceTooltip item={tooltip.tooltip.item} box={tooltip.tooltip.box} /> : null}
      {footer ? <div className="vz-prompt__footer">{footer}</div> : null}
    </div>
  );
}

/**
 * The layer's text, `text` with each of its tokens as a chip. It ends with the last token: the text after it
 * places no chip, and leaving it out keeps a key typed there from laying out the whole layer again, or drawing it.
 */
const ChipLayerText = memo(
  function ChipLayerText({ text, tokens }: { text: string; tokens: readonly ReferenceToken[] }) {
    const segments: React.ReactNode[] = [];
    let last = 0;
    for (const token of tokens) {
      segments.push(text.slice(last, token.start));
      segments.push(
        <mark key={token.start} className="vz-prompt__token" data-kind={token.kind} data-number={token.number} data-start={token.start}>
          {text.slice(token.start, token.end)}
        </mark>,
      );
      last = token.end;
    }
    return segments;
  },
  // The tokens follow from the text but for the counts, which can change what a token's digits name.
  (before, after) => before.text === after.text && sameTokens(before.tokens, after.tokens),
);

const sameTokens = (a: readonly ReferenceToken[], b: readonly ReferenceToken[]) =>
  a.length === b.length && a.every((t, i) => t.start === b[i]!.start && t.end === b[i]!.end && t.kind === b[i]!.kind && t.number === b[i]!.number);
