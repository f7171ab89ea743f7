// The last line of defence: a render failure anywhere below replaces the whole
// interface with the crash screen, which offers a reload and a copyable report.
import { AlertTriangle, Check, Copy, RotateCw } from 'lucide-react';
import { Component, useState, type ErrorInfo, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

import { UiButton, useCopyFeedback } from '../ui';

/** How long the copy button shows its confirmation. */
const copiedMs = 2_000;

export function buildCrashReport(error: unknown, componentStack: string | undefined): string {
  const e = error instanceof Error ? error : undefined;
  return [
    `Error: ${e?.name || 'Unknown'}`,
    `Message: ${e?.message || (typeof error === 'string' && error) || 'No message'}`,
    '',
    'Stack:',
    e?.stack || 'No stack trace',
    '',
    'Component Stack:',
    componentStack?.trim() ? componentStack : 'No component stack',
  ].join('\n');
}

function CrashScreen({ error, componentStack }: { error: unknown; componentStack?: string }) {
  const { t } = useTranslation();
  const { copied, copy } = useCopyFeedback(copiedMs);
  const [showDetails, setShowDetails] = useState(false);
  const report = buildCrashReport(error, componentStack);
  const message = error instanceof Error ? error.message : typeof error === 'string' ? error : '';

  return (
    <div className="flex h-full w-full items-center justify-center bg-bg p-6" data-testid="crash-screen">
      <div className="w-full max-w-lg rounded-[var(--ui-radius-xl)] border border-[var(--border-soft)] bg-[image:var(--surface-gradient)] p-6 shadow-[var(--shadow-xl)]">
        <AlertTriangle className="mb-3 text-amber-500" size={36} />
        <h1 className="text-[length:var(--text-2xl)] font-semibold text-[var(--text)]">{t('appError.title')}</h1>
        <p className="mt-2 text-[var(--text-secondary)]">{t('appError.description')}</p>
        {message ? (
          <div className="mt-4 rounded-[var(--ui-radius-lg)] border border-red-500/30 bg-red-500/10 p-3 text-red-500 break-words">
            {message}
          </div>
        ) : null}
        <div className="mt-5 flex flex-wrap gap-2">
          <UiButton variant="primary" onClick={() => window.location.reload()}>
            <RotateCw size={16} />
            {t('appError.reload')}
          </UiButton>
          <UiButton onClick={() => void copy(report)}>
            {copied ? <Check size={16} /> : <Copy size={16} />}
            {copied ? t('appError.copied') : t('appError.copyReport')}
          </UiButton>
          <UiButton variant="ghost" onClick={() => setShowDetails((s) => !s)}>
            {showDetails ? t('appError.hideDetails') : t('appError.showDetails')}
          </UiButton>
        </div>
        {showDetails ? (
          <pre className="mt-4 max-h-[240px] overflow-auto whitespace-pre-wrap rounded-[var(--ui-radius-lg)] bg-[var(--bg-secondary)] p-3 font-mono text-[length:var(--text-xs)] text-[var(--text-secondary)] ui-scrollbar">
            {report}
          </pre>
        ) : null}
      </div>
    </div>
  );
}

interface BoundaryState {
  hasError: boolean;
  error: unknown;
  componentStack?: string;
}

export class AppErrorBoundary extends Component<{ children?: ReactNode }, BoundaryState> {
  override state: BoundaryState = { hasError: false, error: null };

  static getDerivedStateFromError(error: unknown): Partial<BoundaryState> {
    return { hasError: true, error };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('[AppErrorBoundary] Uncaught application error:', error, info);
    this.setState({ componentStack: info.componentStack ?? undefined });
  }

  override render() {
    if (this.state.hasError) return <CrashScreen error={this.state.error} componentStack={this.state.componentStack} />;
    return this.props.children;
  }
}
