import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import { exportMediaToLocalFile, exportTracksInSequence, formatByteSize } from '../../media';
import { installTestHost } from '../../test/host';
import { formatOverlayTime, formatProcessingTime, generationProgress, processingSeconds, reportedSeconds } from './formatting';
import { GenerationResultDialog, LocalExportReceiptLine, resultDownloadName, type GenerationResultDetails } from './parts';

const details = (over: Partial<GenerationResultDetails>): GenerationResultDetails => ({ success: true, resultType: 'video', resultUrl: 'asset:v', model: 'Kling 3.0', ...over });

describe('result node texts', () => {
  it.each([
    ['a processing time', 59.95, '60.0s', formatProcessingTime],
    ['a processing time', 75, '1m15s', formatProcessingTime],
    ['a processing time', 12.5, '12.5s', formatProcessingTime],
    ['an overlay time', 45, '45s', formatOverlayTime],
    ['an overlay time', 125, '2m05s', formatOverlayTime],
    ['an overlay time', 180, '3m00s', formatOverlayTime],
  ])('writes %s of %s s as %s', (_what, seconds, shown, format) => {
    expect(format(seconds)).toBe(shown);
  });

  // A failed job kept its expected duration in generationDurationMs and showed it as "1m0s". The badge shows the
  // measured time; the details the provider's, else the measured one.
  it.each([
    ['settled, measured', { isGenerating: false, generationDurationMs: 6_500 }, 6.5, 6.5],
    ['settled, the provider timed it', { isGenerating: false, generationDurationMs: 6_500, generationProviderDurationSeconds: 4 }, 6.5, 4],
    ['failed, never measured', { isGenerating: false, generationDurationMs: 60_000, generationError: 'refused' }, undefined, undefined],
    ['failed, the provider timed it', { isGenerating: false, generationError: 'refused', generationProviderDurationSeconds: 3 }, undefined, 3],
    ['still running', { isGenerating: true, generationDurationMs: 60_000, generationProviderDurationSeconds: 3 }, undefined, undefined],
  ])('tells the processing time of a node %s', (_what, data, badge, details) => {
    expect(processingSeconds(data)).toBe(badge);
    expect(reportedSeconds(data)).toBe(details);
  });

  it('writes sizes and progress as the nodes show them', () => {
    expect([812, 3.4 * 1024, 12 * 1024 * 1024].map(formatByteSize)).toEqual(['812 B', '3.4 KB', '12.0 MB']);
    expect(generationProgress(10_000, 0, 0)).toBe(0.96);
    expect(generationProgress(0, 5_000, 30_000)).toBe(0);
    expect(resultDownloadName({ model: '', resultType: 'tts' }, new Date('2026-01-02T03:04:05.678Z'))).toBe('generated_2026-01-02T03-04-05.mp3');
  });

  it('shows the latest receipt, one or many', () => {
    const { rerender } = render(<LocalExportReceiptLine receipts={[{ schemaVersion: 1, fileName: 'a.mp3', byteLength: 812, exportedAt: 1 }]} />);
    expect(screen.getByTestId('local-export-receipt').textContent).toBe('Written and verified: a.mp3 (812 B)');
    rerender(
      <LocalExportReceiptLine
        receipts={[
          { schemaVersion: 1, fileName: 'new.mp3', byteLength: 2048, exportedAt: 9 },
          { schemaVersion: 1, fileName: 'old.mp3', byteLength: 1, exportedAt: 2 },
        ]}
      />,
    );
    expect(screen.getByTestId('local-export-receipt').textContent).toContain('new.mp3 (2.0 KB)');
  });
});

describe('generation result dialog', () => {
  it('shows no cost when it is unavailable, and a refund with an unknown amount', () => {
    render(<GenerationResultDialog details={details({ cost: 0.5, costStatus: 'unavailable', refunded: true, channelGroup: '官转' })} onClose={() => undefined} onLocalExport={() => undefined} />);
    const dialog = screen.getByTestId('generation-result-dialog');
    expect(dialog.textContent).toContain('Cost unavailable');
    expect(dialog.textContent).toContain('Refunded amount unknown');
    expect(dialog.textContent).toContain('Relayed official channel');
  });

  it('leaves the refund row out without a flag or an amount', () => {
    render(<GenerationResultDialog details={details({ cost: 0.1234, costStatus: 'actual' })} onClose={() => undefined} onLocalExport={() => undefined} />);
    const dialog = screen.getByTestId('generation-result-dialog');
    expect(dialog.textContent).toContain('¥0.1234');
    expect(dialog.textContent).not.toContain('Refund');
  });
});

describe('local export', () => {
  it('stops the track sequence at a cancelled dialog and keeps what was saved', async () => {
    const answers = ['/home/u/Downloads/t1.mp3', null, '/home/u/Downloads/t3.mp3'];
    const host = installTestHost({ mode: 'window' })
      .on('plugin:dialog|save', () => answers.shift())
      .on('save_image_source_to_path_with_receipt', ({ targetPath }) => ({ path: targetPath, byteLength: 3000 }));
    const saved = await exportTracksInSequence(['asset:1', 'asset:2', 'asset:3'], 42);
    expect(saved.map((r) => r.fileName)).toEqual(['t1.mp3']);
    expect(host.callsOf('plugin:dialog|save').map((c) => (c.options as { defaultPath: string }).defaultPath)).toEqual([
      'generated-music-42-track1.mp3',
      'generated-music-42-track2.mp3',
    ]);
  });

  it('counts a list of paths as cancelled and refuses a bad read-back', async () => {
    const chosen: unknown[] = [['/a.mp4', '/b.mp4'], '/home/u/x.mp4'];
    installTestHost({ mode: 'window' })
      .on('plugin:dialog|save', () => chosen.shift())
      .on('save_image_source_to_path_with_receipt', () => ({ path: ' ', byteLength: 1 }));
    expect(await exportMediaToLocalFile({ source: 'asset:v', defaultPath: ' ' })).toEqual({ status: 'failed', issue: 'local-export-input-invalid' });
    expect(await exportMediaToLocalFile({ source: 'asset:v', defaultPath: 'x.mp4' })).toEqual({ status: 'cancelled' });
    expect(await exportMediaToLocalFile({ source: 'asset:v', defaultPath: 'x.mp4' })).toEqual({ status: 'failed', issue: 'local-export-readback-invalid' });
  });
});
