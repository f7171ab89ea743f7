// The exports of the storyboard split node: the frames merged into one picture
// that keeps the grid (a new image node beside it), or downloaded frame by
// frame into a folder named after the project, which can then be opened; and
// the error line the node shows when one of them fails.
import { useState } from 'react';

import { openPath, revealItemInDir } from '../../shell/host';
import { useSettingsStore } from '../../settingsStore';
import { useProjectStore, useZezazeStore } from '../../zezaze';
import { exportMergedStoryboard, packStoryboardFrames, type StoryboardExportOptions, type StoryboardFrame } from '../storyboardSplit';

const store = () => useZezazeStore.getState();
export const messageOf = (error: unknown, fallback: string) => (error instanceof Error && error.message ? error.message : typeof error === 'string' && error ? error : fallback);

interface Grid {
  frames: StoryboardFrame[];
  options: StoryboardExportOptions;
  rows: number;
  cols: number;
}

export function useStoryboardExport(id: string, { frames, options, rows, cols }: Grid) {
  const [busy, setBusy] = useState<'merge' | 'pack' | null>(null);
  const [error, setError] = useState('');
  const [packed, setPacked] = useState<{ directory: string; firstWrittenPath?: string } | null>(null);

  const merge = async () => {
    setBusy('merge');
    setError('');
    try {
      const { image, aspectRatio } = await exportMergedStoryboard(frames, options, rows, cols);
      const created = store().addDerivedExportNode(id, image, aspectRatio, image, { defaultTitle: '切割导出', resultKind: 'storyboardSplitExport' });
      store().addEdge(id, created);
    } catch (failure) {
      setError(messageOf(failure, '导出失败'));
    } finally {
      setBusy(null);
    }
  };

  const pack = async () => {
    setBusy('pack');
    setError('');
    try {
      const outcome = await packStoryboardFrames(frames, useProjectStore.getState().currentProject?.name ?? '', useSettingsStore.getState().downloadPresetPaths);
      if (outcome.receipts.length > 0) store().updateNodeData(id, { lastLocalExports: outcome.receipts });
      if (outcome.status === 'failed') setError(outcome.issue ?? '打包下载失败');
      else if (outcome.status === 'succeeded' && outcome.targetDirectory) setPacked({ directory: outcome.targetDirectory, firstWrittenPath: outcome.firstWrittenPath });
    } catch (failure) {
      setError(messageOf(failure, '打包下载失败'));
    } finally {
      setBusy(null);
    }
  };

  const openFolder = async () => {
    if (!packed) return;
    try {
      if (!packed.firstWrittenPath) throw new Error('no file');
      await revealItemInDir(packed.firstWrittenPath);
    } catch {
      try {
        await openPath(packed.directory);
      } catch (failure) {
        setError(messageOf(failure, '打开文件夹失败'));
      }
    }
  };

  return { busy, error, setError, packedDirectory: packed?.directory, merge, pack, openFolder, closePacked: () => setPacked(null) };
}
