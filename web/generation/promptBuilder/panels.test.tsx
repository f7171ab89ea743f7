import { act, fireEvent, render, screen } from '@testing-library/react';
import i18next from 'i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { LibraryPanel } from './LibraryPanel';
import { popoverPlacement } from './popover';
import { PresetPanel } from './PresetPanel';
import { maxCustomPresets, useCustomPresetsStore } from './presetsStore';
import { usePromptBuilderStore } from './promptBuilderStore';
import { promptHostDomain } from './PromptLibraryPicker';

describe('popover placement', () => {
  const viewport = { width: 1200, height: 800 };
  const size = { width: 380, height: 480 };
  it.each([
    ['right of the node when it fits', { left: 100, top: 200, width: 300, height: 200 }, { left: 408, top: 200, side: 'right' }],
    ['left when only that side fits', { left: 700, top: 200, width: 300, height: 200 }, { left: 312, top: 200, side: 'left' }],
    ['on the roomier side, pulled inside, when neither fits', { left: 300, top: 10, width: 700, height: 200 }, { left: 8, top: 44, side: 'left' }],
    ['with its top kept above the window bottom', { left: 100, top: 700, width: 300, height: 80 }, { left: 408, top: 312, side: 'right' }],
  ])('%s', (_, node, place) => {
    expect(popoverPlacement(node, size, viewport)).toEqual(place);
  });
});

describe('prompt host domain', () => {
  const nodes = [
    { id: 't', type: 'textNode' },
    { id: 'v', type: 'videoGenNode' },
    { id: 'm', type: 'musicGenNode' },
  ];
  const slot = (target: string) => ({ source: 't', target, data: { inputSlot: { kind: 'main-prompt', index: 0, transmit: true } } });
  it.each([
    ['the first generation node fed through a slot', [{ source: 't', target: 'm' }, slot('v'), slot('m')], 'video'],
    ['audio for music', [slot('m')], 'audio'],
    ['image without a slot edge', [{ source: 't', target: 'v' }], 'image'],
  ] as const)('%s', (_, edges, domain) => {
    expect(promptHostDomain('t', nodes, edges)).toBe(domain);
  });
});

describe('prompt builder panels', () => {
  beforeEach(async () => {
    await i18next.changeLanguage('zh');
    usePromptBuilderStore.getState().restorePersistState(null);
    useCustomPresetsStore.setState({ customPresets: { image: [], video: [], audio: [] } });
  });
  afterEach(() => i18next.changeLanguage('en'));

  it('assembles the chosen tags in both languages, negates on a right click and injects the text', () => {
    const onInject = vi.fn();
    render(<LibraryPanel domain="image" onInject={onInject} onClose={() => undefined} />);
    fireEvent.click(screen.getByText(/1\. 用途品类/));
    fireEvent.click(screen.getByTestId('pb-tag-poster'));
    fireEvent.click(screen.getByText(/2\. 构图/));
    fireEvent.click(screen.getByTestId('pb-tag-rule-of-thirds'));
    const preview = screen.getByTestId('pb-preview') as HTMLTextAreaElement;
    expect(preview.value).toBe('用途品类：海报, 三分法构图');
    fireEvent.click(screen.getByTestId('pb-lang-en'));
    expect(preview.value).toBe('Purpose：poster, rule of thirds');
    fireEvent.contextMenu(screen.getByTestId('pb-tag-poster'));
    expect(preview.value).toBe('rule of thirds\nNegative：Purpose：poster');
    fireEvent.click(screen.getByTestId('pb-inject'));
    fireEvent.click(screen.getByTestId('pb-inject-append'));
    expect(onInject).toHaveBeenCalledWith('rule of thirds\nNegative：Purpose：poster', 'append');
    expect(usePromptBuilderStore.getState().history[0]).toBe('rule of thirds\nNegative：Purpose：poster');
  });

  it('shows a tag found in two categories as chosen in both', () => {
    render(<LibraryPanel domain="image" onInject={() => undefined} onClose={() => undefined} />);
    fireEvent.click(screen.getByText(/3\. 视觉风格/));
    fireEvent.click(screen.getByText(/5\. 光影视角/));
    const [first, second] = screen.getAllByTestId('pb-tag-isometric');
    fireEvent.click(first!);
    expect(second!.className).toContain('is-active');
    expect((screen.getByTestId('pb-preview') as HTMLTextAreaElement).value).toBe('视觉风格：等距视角, 光影视角：等距视角');
  });

  it('sends a preset in the chosen way, keeps a new title to 10 characters and offers no 51st', () => {
    const onInject = vi.fn();
    render(<PresetPanel domain="video" onInject={onInject} onClose={() => undefined} />);
    fireEvent.click(screen.getByTestId('pb-preset-sys-preset-video-general'));
    fireEvent.click(screen.getByTestId('pb-preset-prepend'));
    expect(onInject).toHaveBeenCalledWith(expect.stringContaining('[画面主体]'), 'prepend');

    expect(screen.getByText('暂无自定义预设，点击右上角「+新建」创建')).toBeTruthy();
    fireEvent.click(screen.getByTestId('pb-preset-new'));
    fireEvent.change(screen.getByTestId('pb-preset-title'), { target: { value: '一二三四五六七八九十十一' } });
    expect((screen.getByTestId('pb-preset-title') as HTMLInputElement).value).toBe('一二三四五六七八九十');
    expect(screen.getByText('标题（10/10）')).toBeTruthy();
    fireEvent.change(screen.getByTestId('pb-preset-content'), { target: { value: '夜景' } });
    fireEvent.click(screen.getByTestId('pb-preset-save'));
    expect(useCustomPresetsStore.getState().customPresets.video).toMatchObject([{ title: '一二三四五六七八九十', content: '夜景' }]);

    act(() => {
      for (let i = 1; i < maxCustomPresets; i += 1) useCustomPresetsStore.getState().addCustomPreset('video', { title: `p${i}`, content: 'c', color: '#06b6d4' });
    });
    expect((screen.getByTestId('pb-preset-new') as HTMLButtonElement).disabled).toBe(true);
  });
});
