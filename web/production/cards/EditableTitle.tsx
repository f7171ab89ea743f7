// A card title edited in place: a double-click starts, Enter or leaving the
// field keeps the text, Escape drops it.
import { useRef, useState } from 'react';

export function EditableTitle({ value, onCommit, testId }: { value: string; onCommit: (text: string) => void; testId: string }) {
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState(value);
  const finished = useRef(false);
  if (!editing) {
    return (
      <span
        className="truncate"
        data-cut-tooltip={value}
        data-testid={testId}
        onDoubleClick={(e) => {
          e.stopPropagation();
          finished.current = false;
          setDraft(value);
          setEditing(true);
        }}
      >
        {value}
      </span>
    );
  }
  const finish = (keep: boolean) => {
    if (finished.current) return;
    finished.current = true;
    setEditing(false);
    if (keep && draft !== value) onCommit(draft);
  };
  return (
    <input
      className="nodrag production-card__title-input"
      autoFocus
      value={draft}
      onChange={(e) => setDraft(e.target.value)}
      onBlur={() => finish(true)}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === 'Enter') finish(true);
        if (e.key === 'Escape') finish(false);
      }}
      onDoubleClick={(e) => e.stopPropagation()}
      data-testid={`${testId}-input`}
    />
  );
}
