// The canvas area of an open project: the canvas view, with the parts the
// features draw on it, inside the editor's provider and an error boundary that
// offers to draw it again.
import '@xyflow/react/dist/style.css';

import { ReactFlowProvider } from '@xyflow/react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';

import { RenderBoundary, UiButton } from '../shell/ui';
import type { CanvasParts } from './view/canvasParts';
import { ZezazeCanvas } from './view/ZezazeCanvas';

function RenderFailed({ message, onRetry }: { message: string; onRetry: () => void }) {
  const { t } = useTranslation();
  return (
    <div className="flex h-full w-full flex-col items-center justify-center gap-3 text-center" data-testid="zezaze-render-failed">
      <div className="text-[length:var(--text-lg)] font-semibold text-[var(--text)]">{t('zezaze.error.renderFailed')}</div>
      <div className="max-w-[480px] break-words text-[length:var(--text-sm)] text-[var(--text-muted)]">{message}</div>
      <UiButton size="sm" variant="primary" onClick={onRetry}>
        {t('common.retry')}
      </UiButton>
    </div>
  );
}

export function ZezazeArea({ parts }: { parts: CanvasParts }) {
  // A new key draws the canvas from scratch after a retry.
  const [attempt, setAttempt] = useState(0);
  return (
    <div className="h-full w-full bg-[var(--bg)]" data-testid="zezaze-area">
      <RenderBoundary
        name="ZezazeErrorBoundary"
        fallback={({ error, retry }) => (
          <RenderFailed
            message={error.message}
            onRetry={() => {
              retry();
              setAttempt((n) => n + 1);
            }}
          />
        )}
      >
        <ReactFlowProvider key={attempt}>
          <ZezazeCanvas parts={parts} />
        </ReactFlowProvider>
      </RenderBoundary>
    </div>
  );
}
