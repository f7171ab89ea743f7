// What the two project libraries' panels share: the library loaded on opening
// with its failure text, one change at a time with its failure text, and the
// frame of title, note and message line.
import { useEffect, useRef, useState, type ReactNode } from 'react';

export function useProjectLibrary<L>(
  projectId: string,
  list: (projectId: string) => Promise<{ library: L }>,
  texts: { loadFailed: string; saveFailed: string },
) {
  const [library, setLibrary] = useState<L | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const { loadFailed, saveFailed } = texts;

  useEffect(() => {
    let current = true;
    list(projectId).then(
      (loaded) => current && setLibrary(loaded.library),
      () => current && setMessage(loadFailed),
    );
    return () => {
      current = false;
    };
  }, [projectId, list, loadFailed]);

  /** Runs one change; a second asked for while one runs is ignored. */
  const operate = async (run: () => Promise<{ library: L }>, after?: () => void) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setMessage(null);
    try {
      setLibrary((await run()).library);
      after?.();
    } catch {
      setMessage(saveFailed);
    } finally {
      running.current = false;
      setBusy(false);
    }
  };

  return { library, message, setMessage, busy, operate };
}

export function LibraryPanelFrame({ testId, title, note, message, children }: { testId: string; title: string; note: string; message: string | null; children: ReactNode }) {
  return (
    <section className="flex flex-col gap-3 text-sm" data-testid={testId}>
      <h3 className="font-medium">{title}</h3>
      <p className="text-xs text-[var(--text-secondary)]">{note}</p>
      {message ? (
        <p role="alert" className="text-xs text-[var(--danger)]">
          {message}
        </p>
      ) : null}
      {children}
    </section>
  );
}
