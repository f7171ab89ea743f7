// Work that must finish before the window closes (the open project's save,
// for one). The close button awaits every registered task, but never longer
// than a bounded wait, so a hung task cannot keep the window open for good.

export type BeforeCloseTask = () => unknown;

/** Long enough for a full save of a large project; short enough that a stuck one still lets the window close. */
export const beforeCloseWaitMs = 10_000;

const tasks = new Set<BeforeCloseTask>();

/** Registers a task; answers the function that removes it. */
export function registerBeforeClose(task: BeforeCloseTask): () => void {
  tasks.add(task);
  return () => {
    tasks.delete(task);
  };
}

export type BeforeCloseOutcome = 'finished' | 'timed-out';

/** Runs every task at once and waits for all of them or for the bounded wait. A failing task is logged and counts as done. */
export async function runBeforeCloseTasks(waitMs: number = beforeCloseWaitMs): Promise<BeforeCloseOutcome> {
  const running = [...tasks].map(async (task) => {
    try {
      await task();
    } catch (error) {
      console.error('A task before closing the window failed:', error);
    }
  });
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<BeforeCloseOutcome>((resolve) => {
    timer = setTimeout(() => resolve('timed-out'), waitMs);
  });
  try {
    return await Promise.race([Promise.all(running).then((): BeforeCloseOutcome => 'finished'), timeout]);
  } finally {
    clearTimeout(timer);
  }
}
