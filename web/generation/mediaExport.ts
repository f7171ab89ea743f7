// Stand-in for the generation feature's local export: writes a node's image to
// a file the user picks in the save dialog, or into a preset folder, and
// answers a receipt of what was written.
import { invoke, invokeService } from '../shell/host';

export interface LocalExportReceipt {
  schemaVersion: 1;
  fileName: string;
  byteLength: number;
  exportedAt: number;
}

export type LocalExportResult =
  | { status: 'succeeded'; receipt: LocalExportReceipt; writtenPath: string }
  | { status: 'cancelled' }
  | { status: 'failed'; issue: string };

interface SaveAnswer {
  path: string;
  byteLength: number;
}

const lastComponent = (path: string) => path.split(/[\\/]/).filter(Boolean).pop() ?? path;

function receiptOf(readback: unknown): LocalExportResult {
  const answer = readback as Partial<SaveAnswer> | null | undefined;
  const path = typeof answer?.path === 'string' ? answer.path.trim() : '';
  const bytes = answer?.byteLength;
  if (!path || typeof bytes !== 'number' || !Number.isSafeInteger(bytes) || bytes < 0) return { status: 'failed', issue: 'local-export-readback-invalid' };
  return { status: 'succeeded', writtenPath: path, receipt: { schemaVersion: 1, fileName: lastComponent(path), byteLength: bytes, exportedAt: Date.now() } };
}

const failure = (error: unknown): LocalExportResult => ({
  status: 'failed',
  issue: error instanceof Error && error.message ? error.message : typeof error === 'string' && error ? error : 'local-export-write-failed',
});

export async function exportImageToFile({ source, defaultPath }: { source: string; defaultPath: string }): Promise<LocalExportResult> {
  if (!source.trim() || !defaultPath.trim()) return { status: 'failed', issue: 'local-export-input-invalid' };
  try {
    const chosen = await invokeService('dialog', 'save', { options: { defaultPath } });
    if (!chosen) return { status: 'cancelled' };
    return receiptOf(await invoke('save_image_source_to_path_with_receipt', { source, targetPath: chosen }));
  } catch (error) {
    return failure(error);
  }
}

export async function exportImageToDirectory(args: { source: string; targetDirectory: string; suggestedFileName: string }): Promise<LocalExportResult> {
  if (!args.source.trim() || !args.targetDirectory.trim()) return { status: 'failed', issue: 'local-export-input-invalid' };
  try {
    return receiptOf(
      await invoke('save_image_source_to_directory_with_receipt', {
        source: args.source,
        targetDir: args.targetDirectory,
        suggestedFileName: args.suggestedFileName,
      }),
    );
  } catch (error) {
    return failure(error);
  }
}
