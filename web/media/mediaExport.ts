// Local export of a node's media (image, video, music or speech) to a file the
// user picks in the save dialog, or into a preset folder, answering a receipt
// of what the host wrote and read back.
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

export async function exportMediaToLocalFile({ source, defaultPath }: { source: string; defaultPath: string }): Promise<LocalExportResult> {
  if (!source.trim() || !defaultPath.trim()) return { status: 'failed', issue: 'local-export-input-invalid' };
  try {
    const chosen: unknown = await invokeService('dialog', 'save', { options: { defaultPath } });
    if (typeof chosen !== 'string' || !chosen) return { status: 'cancelled' };
    return receiptOf(await invoke('save_image_source_to_path_with_receipt', { source, targetPath: chosen }));
  } catch (error) {
    return failure(error);
  }
}

export async function exportMediaToDirectory(args: { source: string; targetDirectory: string; suggestedFileName: string }): Promise<LocalExportResult> {
  if (!args.source.trim() || !args.targetDirectory.trim() || !args.suggestedFileName.trim()) return { status: 'failed', issue: 'local-export-input-invalid' };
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

/** A byte count as B under 1 KiB, KB with one decimal under 1 MiB, else MB with one decimal. */
export function formatByteSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

/** The latest receipt (largest exportedAt) of a node's receipts. */
export function latestReceipt(receipts: readonly LocalExportReceipt[]): LocalExportReceipt | undefined {
  return receipts.reduce<LocalExportReceipt | undefined>((latest, r) => (!latest || r.exportedAt > latest.exportedAt ? r : latest), undefined);
}

/** Saves music tracks one dialog after the other; a cancelled or failed save ends the sequence. */
export async function exportTracksInSequence(tracks: readonly string[], clickedAt: number): Promise<LocalExportReceipt[]> {
  const saved: LocalExportReceipt[] = [];
  for (let i = 0; i < tracks.length; i++) {
    const result = await exportMediaToLocalFile({ source: tracks[i]!, defaultPath: `generated-music-${clickedAt}-track${i + 1}.mp3` });
    if (result.status !== 'succeeded') break;
    saved.push(result.receipt);
  }
  return saved;
}
