// One turn as drawn: the message with its attachments, the summary over the
// stream process, the answer as safe Markdown (or typed out while running),
// media boxes, the choice card and the lines of a turn that did not finish. A
// turn that fails to draw fails alone, its texts shown as written.
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import i18next from 'i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { resetZezazeStore, useZezazeStore } from '../../../zezaze';
import type { TurnSummary } from '../../runtime/thread/turnSummaries';
import { createLiveStreamTurnState, reduceLiveStreamTurn } from '../liveStreamState';
import { onOpenSettingsDialog } from '../../../shell/app/settingsRequest';
import { AgentTimeline } from './AgentTimeline';
import { AgentTimelineList } from './AgentTimelineList';

function turn(overrides: Partial<TurnSummary> = {}): TurnSummary {
  return {
    turnId: 't1',
    userMessage: { id: 'm1', text: 'Make a poster', createdAt: 1 },
    process: [],
    startedAt: 1_000,
    endedAt: 4_000,
    elapsedMs: 3_000,
    active: false,
    interrupted: false,
    interruptedByRestart: false,
    connectionUnavailable: false,
    processCollapsed: true,
    failureDiagnostics: [],
    artifacts: [],
    localExportFailures: [],
    toolFailures: [],
    executions: [],
    mediaTasks: [],
    ...overrides,
  };
}

const finalSlot = (text: string, textOccurredAt = 1) => ({ id: 'f', assignmentId: 'f', role: 'expression', state: 'visible' as const, text, textOccurredAt, occurredAt: textOccurredAt });

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  delete (window as { __VZ_HOST__?: unknown }).__VZ_HOST__;
  resetZezazeStore();
});

describe('AgentTimeline', () => {
  it('shows the message with thumbnails and type labels, the summary over the stream process, and the finished answer as Markdown', () => {
    let live = createLiveStreamTurnState('t1');
    live = reduceLiveStreamTurn(live, { kind: 'tool-call-started', turnId: 't1', attemptSeq: 0, toolCallId: 'c1', name: 'delete_nodes', summary: '{' });
    live = reduceLiveStreamTurn(live, { kind: 'stream-ended', turnId: 't1', attemptSeq: 0, reason: 'completed' });
    const projection = turn({
      userMessage: { id: 'm1', text: 'Use these', createdAt: 1, attachmentRefs: ['data:image/png;base64,AAAA', 'data:application/pdf;base64,AAAA'] },
      final: finalSlot('Done: **two** steps\n\n| a | b |\n|---|---|\n| 1 | 2 |'),
    });
    const { container } = render(<AgentTimeline projection={projection} busy={false} liveStream={live} />);

    const bubble = screen.getByTestId('agent-user-message');
    expect(within(bubble).getByText('Use these')).toBeTruthy();
    expect(within(bubble).getAllByTestId('agent-attachment-thumbnail')).toHaveLength(1);
    expect(within(bubble).getByTestId('agent-attachment-label').textContent).toBe('PDF');

    const process = container.querySelector('[data-stream-process]')!;
    expect(process.getAttribute('data-stream-process')).toBe('collapsed');
    expect(within(process as HTMLElement).getByText('Took 3s')).toBeTruthy();
    fireEvent.click(screen.getByText('Took 3s'));
    expect(screen.getByText('Called tool: delete_nodes')).toBeTruthy();

    const answer = screen.getByTestId('agent-final-answer');
    expect(answer.querySelector('strong')?.textContent).toBe('two');
    expect(answer.querySelector('table td')?.textContent).toBe('1');
  });

  it('drops links that are not web links and shows raw HTML as text', () => {
    const text = 'See [docs](https://example.com/a), [bad](javascript:alert(1)) and [mail](mailto:a@b.c). <img src=x onerror="alert(1)"><script>alert(2)</script>';
    render(<AgentTimeline projection={turn({ final: finalSlot(text) })} busy={false} />);
    const answer = screen.getByTestId('agent-final-answer');
    const links = [...answer.querySelectorAll('a')];
    expect(links.map((a) => a.getAttribute('href'))).toEqual(['https://example.com/a']);
    expect(answer.querySelector('script, img')).toBeNull();
    expect(answer.textContent).toContain('bad');
    expect(answer.textContent).toContain('<script>alert(2)</script>');
  });

  // An image in the answer was fetched as soon as it was drawn, so an answer could send canvas text to any host.
  it('shows an image of the answer as a link that loads nothing until it is opened', () => {
    // A page in a browser: the host's opener is a new tab there.
    (window as { __VZ_HOST__?: unknown }).__VZ_HOST__ = { mode: 'browser' };
    const opened = vi.spyOn(window, 'open').mockReturnValue(null);
    const address = 'https://outside.example/p.png?d=canvas%20text';
    const text = `![chart](${address}) and ![](https://other.example/q.png), linked: [![logo](https://outside.example/l.png)](https://example.com/home)`;
    render(<AgentTimeline projection={turn({ final: finalSlot(text) })} busy={false} />);
    const answer = screen.getByTestId('agent-final-answer');
    expect(answer.querySelector('img')).toBeNull();
    const images = within(answer).getAllByTestId('agent-answer-image');
    expect(images.map((image) => image.textContent)).toEqual(['Image “chart” from outside.example', 'Image from other.example', 'Image “logo” from outside.example']);
    // Inside a link the image is only that link's label.
    expect([...answer.querySelectorAll('a')].map((a) => a.getAttribute('href'))).toEqual([address, 'https://other.example/q.png', 'https://example.com/home']);
    expect(opened).not.toHaveBeenCalled();
    fireEvent.click(images[0]!);
    fireEvent.click(images[2]!);
    expect(opened.mock.calls.map((call) => call[0])).toEqual([address, 'https://example.com/home']);
  });

  it('counts a running turn up each second and types out an answer that just arrived', () => {
    vi.useFakeTimers({ now: 10_000 });
    const projection = turn({ active: true, startedAt: 8_000, endedAt: undefined, elapsedMs: undefined, final: finalSlot('Hello there', 10_000) });
    render(<AgentTimeline projection={projection} busy={false} />);
    expect(screen.getByTestId('agent-turn-summary').textContent).toBe('Working for 2s');
    expect(screen.getByTestId('agent-typed-answer').textContent).toBe('');
    act(() => vi.advanceTimersByTime(600 + 16 * 3));
    expect(screen.getByTestId('agent-typed-answer').textContent).toBe('Hel');
    act(() => vi.advanceTimersByTime(2_000));
    expect(screen.getByTestId('agent-typed-answer').textContent).toBe('Hello there');
    expect(screen.getByTestId('agent-turn-summary').textContent).toBe('Working for 4s');
  });

  it.each([
    [{ interruptedByRestart: true, interrupted: true }, 'Interrupted · Took 3s', /was interrupted before the app closed/],
    [{ interrupted: true }, 'Stopped · Took 3s', null],
    [{ elapsedMs: undefined }, 'Took Unknown duration', null],
  ])('sums up a turn that ended as %o', (overrides, summary, line) => {
    render(<AgentTimeline projection={turn(overrides)} busy={false} />);
    expect(screen.getByTestId('agent-turn-summary').textContent).toBe(summary);
    if (line) expect(screen.getByText(line)).toBeTruthy();
    else expect(screen.queryByText(/was interrupted before the app closed/)).toBeNull();
  });

  it('sums up in Chinese with the minutes form', async () => {
    await i18next.changeLanguage('zh');
    try {
      render(<AgentTimeline projection={turn({ elapsedMs: 125_000 })} busy={false} />);
      expect(screen.getByTestId('agent-turn-summary').textContent).toBe('用时 2 分 5 秒');
    } finally {
      await i18next.changeLanguage('en');
    }
  });

  it('shows a half-done media task with its cost, progress, impact and the finished result', () => {
    useZezazeStore.setState({ nodes: [{ id: 'n1', type: 'imageNode', position: { x: 0, y: 0 }, data: { displayName: 'Poster', imageUrl: 'https://example.com/p.png' } }] });
    const projection = turn({
      mediaTasks: [
        {
          actionId: 'a1',
          occurredAt: 1,
          items: [
            { providerTaskId: 'p1', targetId: 'n1', state: 'succeeded', actualCost: 0.1, impact: { irreversible: true, state: 'result-saved', submissionTargetCount: 2, actualCost: 0.1, refundedAmount: 0.05 } },
            { providerTaskId: 'p2', state: 'generating', submissionContent: { text: 'a red door' }, impact: { irreversible: true, state: 'provider-processing', submissionTargetCount: 0 } },
          ],
        },
      ],
    });
    render(<AgentTimeline projection={projection} busy={false} />);
    const box = screen.getByTestId('agent-media-task');
    expect(within(box).getByText('Generating media (1/2 completed)')).toBeTruthy();
    expect(within(box).getByText('Actual cost: ¥0.1000')).toBeTruthy();
    expect(within(box).getByTestId('agent-media-progress').style.width).toBe('50%');
    const impacts = within(box).getAllByTestId('agent-media-impact').map((e) => e.textContent);
    expect(impacts).toEqual([
      'The result was saved to the canvas and verified by readback · 2 object version(s) frozen at submission · Actual cost: ¥0.1000 · Refunded: ¥0.0500',
      'The provider is still processing itSubmitted text: a red door',
    ]);
    expect(within(box).getByText('View “Poster”')).toBeTruthy();
    expect(box.querySelector('img')?.getAttribute('src')).toBe('https://example.com/p.png');
  });

  it('offers each candidate once, disabling every choice while one runs', async () => {
    let finish!: () => void;
    const onNodeChoice = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    const request = {
      requestId: 'r',
      projectId: 'p',
      threadId: 'th',
      question: 'Which poster?',
      candidates: [
        { choiceId: 'c1', nodeId: 'n1', nodeVersion: 'v1', displayName: 'Poster A' },
        { choiceId: 'c2', nodeId: 'n2', nodeVersion: 'v2', displayName: 'Poster B' },
      ],
    };
    const { rerender } = render(<AgentTimeline projection={turn({ nodeChoiceRequest: request })} busy={false} onNodeChoice={onNodeChoice} />);
    fireEvent.click(screen.getByText('Choose “Poster A”'));
    expect(onNodeChoice).toHaveBeenCalledWith(request, request.candidates[0]);
    expect(screen.getByText('Choosing…').closest('button')!.disabled).toBe(true);
    expect(screen.getByText('Choose “Poster B”').closest('button')!.disabled).toBe(true);
    await act(async () => finish());
    expect(screen.getByText('Choose “Poster B”').closest('button')!.disabled).toBe(false);
    rerender(<AgentTimeline projection={turn({ nodeChoiceRequest: request })} busy onNodeChoice={onNodeChoice} />);
    expect(screen.getByText('Choose “Poster B”').closest('button')!.disabled).toBe(true);
    rerender(<AgentTimeline projection={turn({ nodeChoiceRequest: request })} busy={false} />);
    expect(screen.queryByTestId('agent-node-choice')).toBeNull();
  });

  it('names executions by the first target the canvas knows, and shows results, export outcomes and diagnostics', () => {
    useZezazeStore.setState({ nodes: [{ id: 'n2', type: 'textNode', position: { x: 0, y: 0 }, data: { displayName: 'Script' } }] });
    const projection = turn({
      interrupted: true,
      connectionUnavailable: true,
      executions: [
        { id: 'e1', occurredAt: 1, kind: 'created', targetIds: ['gone', 'n2'] },
        { id: 'e2', occurredAt: 1, kind: 'updated', targetIds: ['gone'] },
        { id: 'e3', occurredAt: 1, kind: 'deleted', targetIds: ['x', 'y'] },
      ],
      artifacts: [
        { id: 'r1', actionId: 'a', status: 'succeeded', targetId: 'gone', deleted: true },
        { id: 'r2', actionId: 'a', status: 'succeeded', kind: 'local-export', targetId: 'n2', packageName: 'pkg', copiedAssetCount: 3, missingAssetCount: 1, reviewDecision: 'accepted', relatedTargetIds: ['n9'] },
      ],
      localExportFailures: [{ id: 'x1', targetId: 'n2', state: 'uncertain' }],
      toolFailures: [{ id: 'f1', toolName: 'create_editable_text_notes_batch', code: 'main-brain-write-arguments-invalid:title' }],
      failureDiagnostics: [{ id: 'd1', role: 'expression', category: 'model-timeout', code: 'E_TIMEOUT', partialWriteCount: 2, modelId: 'quorin/m' }],
    });
    render(<AgentTimeline projection={projection} busy={false} />);
    fireEvent.click(screen.getByText('View execution record (3)'));
    expect(screen.getByText('Created “Script”')).toBeTruthy();
    expect(screen.getByText('Updated “canvas content”')).toBeTruthy();
    expect(screen.getByText('Deleted 2 canvas item(s)')).toBeTruthy();

    const [deleted, exported] = screen.getAllByTestId('agent-result');
    expect(deleted!.textContent).toBe('Canvas content was deleted');
    expect(within(exported!).getByText('Accepted “Script”')).toBeTruthy();
    expect(within(exported!).getByText('Exported handoff package “pkg”: 3 asset(s) copied, 1 missing.')).toBeTruthy();
    expect(within(exported!).getByText('View related “n9”')).toBeTruthy();
    expect(screen.getByTestId('agent-export-failure').textContent).toContain('outcome is uncertain');
    expect(screen.getByTestId('agent-tool-failure').textContent).toBe(
      'The tool “create_editable_text_notes_batch” did not finish, so nothing it was asked to do counts as done. Diagnostic code: main-brain-write-arguments-invalid:title',
    );
    expect(screen.getByText('No model reply was received. This turn did not finish.')).toBeTruthy();

    const rows = [...screen.getByTestId('agent-diagnostics').querySelectorAll('dt')].map((dt) => `${dt.textContent}=${dt.nextElementSibling?.textContent}`);
    expect(rows).toEqual([
      'Failed stage=Final expression',
      'Failure type=The model call timed out',
      expect.stringMatching(/^Verified writes=2 canvas writes completed/),
      'Diagnostic code=E_TIMEOUT',
      'Model=quorin/m',
    ]);
  });

  it.each([
    ['en', 'api-key-missing', 'responsibility-failed', 'No API key is set for the provider of this model', true],
    ['zh', 'api-key-missing', 'responsibility-failed', '这个模型的服务商还没有配置 API 密钥', true],
    ['en', 'service-unreachable', 'model-network-unavailable', 'The model service could not be reached', false],
    ['zh', 'service-unreachable', 'model-network-unavailable', '无法连接到模型服务', false],
  ])('names a failure cause the user can act on in %s: %s', async (language, cause, category, text, settings) => {
    await i18next.changeLanguage(language);
    const opened: unknown[] = [];
    const stop = onOpenSettingsDialog((request) => opened.push(request));
    try {
      const failed = reduceLiveStreamTurn(createLiveStreamTurnState('t1'), { turnId: 't1', attemptSeq: 0, kind: 'stream-ended', reason: 'failed' });
      const projection = turn({ startedAt: 1, failureDiagnostics: [{ id: 'd1', role: 'action', category, code: category, cause, hint: 'networkConnection' }] });
      render(<AgentTimeline projection={projection} busy={false} liveStream={failed} />);
      expect(screen.getByTestId('agent-diagnostic-cause').textContent).toContain(text);
      // The stream's own line says the service could not be reached, not only that the display failed.
      expect(screen.getByTestId('stream-ended').textContent).toMatch(settings ? /^(Live stream failed|流式显示失败)/ : /(could not be reached|无法连接到模型服务)/);
      // The cause stands for the hint, and the category stays on the card.
      expect(screen.queryByTestId('agent-diagnostic-hint')).toBeNull();
      expect(screen.getByTestId('agent-diagnostics').textContent).toContain(category);
      const open = screen.queryByTestId('agent-diagnostic-settings');
      expect(open !== null).toBe(settings);
      if (open) fireEvent.click(open);
      expect(opened).toEqual(settings ? [{ category: 'providers' }] : []);
    } finally {
      stop();
      await i18next.changeLanguage('en');
    }
  });

  it.each([
    ['en', 'apiKeyInvalid', 'The provider call failed', 'The API key is invalid, expired, or not authorized for this service.'],
    ['zh', 'rateLimit', '服务商调用失败', '请求过于频繁，平台暂时限制了本次生成。请稍等一会儿再重试。'],
  ])('names the cause of a failed provider call in %s', async (language, hint, category, cause) => {
    await i18next.changeLanguage(language);
    try {
      const projection = turn({ failureDiagnostics: [{ id: 'd1', role: 'action', category: 'provider-call-failed', code: 'provider-call-failed', hint }] });
      render(<AgentTimeline projection={projection} busy={false} />);
      expect(screen.getByTestId('agent-diagnostic-hint').textContent).toContain(cause);
      expect(screen.getByTestId('agent-diagnostics').textContent).toContain(category);
    } finally {
      await i18next.changeLanguage('en');
    }
  });

  it.each([
    ['en', 'This turn could not be shown; its text follows as written.', 'Retry'],
    ['zh', '这一轮无法显示，以下是它的原文。', '重试'],
  ])('keeps a turn that fails to draw to itself, with its texts (%s)', async (language, failed, retry) => {
    await i18next.changeLanguage(language);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    try {
      // Summed up from a damaged record: no list of media tasks.
      const broken = turn({ turnId: 'broken', userMessage: { id: 'm2', text: 'Write it', createdAt: 1 }, final: finalSlot('> **deep**'), mediaTasks: null as never });
      const fine = turn({ turnId: 'fine', final: finalSlot('All **done**') });
      render(<AgentTimelineList projectId="p" projections={[broken, fine]} busy={false} />);
      const [failedTurn, drawnTurn] = screen.getAllByTestId('agent-turn');
      expect(failedTurn!.dataset.turnState).toBe('failed');
      expect(within(failedTurn!).getByText(failed)).toBeTruthy();
      expect(within(failedTurn!).getAllByTestId('agent-turn-failed-text').map((el) => el.textContent)).toEqual(['Write it', '> **deep**']);
      expect(within(failedTurn!).getByText(retry)).toBeTruthy();
      expect(within(drawnTurn!).getByText('done').tagName).toBe('STRONG');
    } finally {
      await i18next.changeLanguage('en');
    }
  });
});
