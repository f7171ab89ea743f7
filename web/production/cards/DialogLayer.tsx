// The layer a production card's dialog opens in, over the whole page.
import type { ReactNode } from 'react';
import { createPortal } from 'react-dom';

import { useOverlayEscape } from '../../shell/ui';

export function Layer({ onClose, children, testId, className }: { onClose: () => void; children: ReactNode; testId: string; className?: string }) {
  // Escape closes the dialog, unless a confirmation opened over it is the newest layer. In a text field it first
  // leaves the field, whose edit is written when it loses the focus (closing at once would drop it).
  useOverlayEscape(true, (event) => {
    const target = event.target;
    if (target instanceof HTMLElement && (target.tagName === 'INPUT' || target.tagName === 'TEXTAREA' || target.isContentEditable)) target.blur();
    else onClose();
  });
  return createPortal(
    // A right-click in the dialog stays there: React would bubble it through the portal to the card's colour menu.
    <div
      className="production-layer"
      onMouseDown={(e) => e.target === e.currentTarget && onClose()}
      onContextMenu={(e) => {
        e.preventDefault();
        e.stopPropagation();
      }}
    >
      <div className={`production-dialog nowheel nodrag${className ? ` ${className}` : ''}`} data-testid={testId}>
        {children}
      </div>
    </div>,
    document.body,
  );
}
