// The close button lets the registered work (the open project's save) finish
// before it asks the host to close the window.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';

import { registerBeforeClose } from '../shell/app/beforeClose';
import { TitleBar } from './TitleBar';

afterEach(() => {
  vi.unstubAllGlobals();
  delete (window as { __VZ_HOST__?: unknown }).__VZ_HOST__;
});

it('closes the window only after the work before closing has finished', async () => {
  Object.defineProperty(window, '__VZ_HOST__', { value: {}, configurable: true });
  const commands: string[] = [];
  vi.stubGlobal('fetch', async (_url: string, init: RequestInit) => {
    commands.push(JSON.parse(String(init.body)).cmd);
    return new Response('null', { status: 200 });
  });
  vi.stubGlobal(
    'EventSource',
    class {
      addEventListener() {}
    },
  );
  let finishSave!: () => void;
  const off = registerBeforeClose(
    () =>
      new Promise<void>((done) => {
        finishSave = () => {
          commands.push('save finished');
          done();
        };
      }),
  );
  render(<TitleBar showBack={false} />);
  fireEvent.click(screen.getByTestId('window-close'));
  await act(async () => {});
  expect(commands).not.toContain('plugin:window|close');
  finishSave();
  await vi.waitFor(() => expect(commands).toContain('plugin:window|close'));
  expect(commands.indexOf('save finished')).toBeLessThan(commands.indexOf('plugin:window|close'));
  off();
});
