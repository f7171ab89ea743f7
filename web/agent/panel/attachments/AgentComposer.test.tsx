// The composer with its values held by a small harness, as the panel holds
// them: the send keys, the attach button, picking documents with a rejection,
// removal, the larger editor and the focus request.
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';

import { AgentComposer, kFocusComposerEvent } from './AgentComposer';
import type { ComposerAttachment } from './attachmentRules';
import { attachmentsFromRefs } from './AttachmentStrip';

const all = ['image', 'pdf', 'text-document', 'office-document'];

function Harness({ initialText = '', busy = false, capabilities = all, initial = [] as ComposerAttachment[], onSend = () => {}, onStop = () => {} }) {
  const [text, setText] = useState(initialText);
  const [attachments, setAttachments] = useState<ComposerAttachment[]>(initial);
  const [error, setError] = useState('');
  return (
    <AgentComposer
      text={text}
      onTextChange={setText}
      attachments={attachments}
      onAttachmentsChange={setAttachments}
      error={error}
      onErrorChange={setError}
      busy={busy}
      onSend={onSend}
      onStop={onStop}
      inputCapabilities={capabilities}
      placeholder="Say something"
      sendTitle="Send"
    />
  );
}

const box = () => screen.getByLabelText('Say something');
const doc = (name: string): ComposerAttachment => ({ previewUrl: 'data:,', source: 'data:,', attachmentType: 'document', documentSubType: 'word', fileName: name, originalSizeBytes: 10 });

describe('AgentComposer', () => {
  it.each([
    ['Enter with text sends', { text: 'hi', busy: false }, {}, 1],
    ['Shift+Enter makes a new line', { text: 'hi', busy: false }, { shiftKey: true }, 0],
    ['Enter while an input method composes', { text: 'hi', busy: false }, { isComposing: true }, 0],
    ['Enter with blank text', { text: '   ', busy: false }, {}, 0],
    ['Enter while busy', { text: 'hi', busy: true }, {}, 0],
  ])('%s', (_, state, keys, sends) => {
    const onSend = vi.fn();
    render(<Harness initialText={state.text} busy={state.busy} onSend={onSend} />);
    fireEvent.keyDown(box(), { key: 'Enter', ...keys });
    expect(onSend).toHaveBeenCalledTimes(sends);
  });

  it('shows stop instead of send while busy', () => {
    const onStop = vi.fn();
    render(<Harness initialText="hi" busy onStop={onStop} />);
    expect(screen.queryByRole('button', { name: 'Send' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Stop' }));
    expect(onStop).toHaveBeenCalledOnce();
  });

  it.each([
    ['images only', ['image'], [], 'Attach Image', false, 'image/*'],
    ['documents too', all, [], 'Attach File', false, 'image/*,.pdf,.txt,.md,.csv,.docx,.xlsx,.pptx'],
    ['six attached', all, ['1', '2', '3', '4', '5', '6'], 'Attachment limit reached', true, 'image/*,.pdf,.txt,.md,.csv,.docx,.xlsx,.pptx'],
  ])('the attach button with %s', (_, capabilities, names, title, disabled, accept) => {
    render(<Harness capabilities={capabilities} initial={names.map(doc)} />);
    const button = screen.getByRole('button', { name: title }) as HTMLButtonElement;
    expect(button.disabled).toBe(disabled);
    expect(screen.getByTestId('agent-composer-files').getAttribute('accept')).toBe(accept);
    expect(screen.getByText(`${names.length}/6`).getAttribute('title')).toBe('Up to 6 attachments per message: 4 images and 3 documents');
  });

  it('adds the documents it may take, reports the rest in one line, and removes one', async () => {
    render(<Harness capabilities={['pdf', 'office-document']} />);
    const input = screen.getByTestId('agent-composer-files') as HTMLInputElement;
    const files = [new File(['%PDF-1.4'], 'brief.pdf', { type: 'application/pdf' }), new File(['x'], 'notes.md'), new File(['y'], 'shot.png', { type: 'image/png' })];
    fireEvent.change(input, { target: { files } });
    await screen.findByText('“notes.md” is not supported by the current model；“shot.png” is not supported by the current model');
    expect(screen.getByText('brief.pdf')).toBeTruthy();
    expect(screen.getByText('PDF')).toBeTruthy();
    expect(screen.getByText('1/6')).toBeTruthy();

    fireEvent.change(input, { target: { files: [new File(['PK'], 'plan.docx')] } });
    await screen.findByText('plan.docx');
    // A selection with nothing refused clears the line.
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByText('Word')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Remove attachment: brief.pdf' }));
    expect(screen.queryByText('brief.pdf')).toBeNull();
    expect(screen.getByText('1/6')).toBeTruthy();
  });

  it('opens an image attachment full size and closes it with Escape', async () => {
    const image: ComposerAttachment = { previewUrl: 'data:image/png;base64,AA==', source: 'data:image/png;base64,AA==', attachmentType: 'image', fileName: 'frame.png' };
    render(<Harness initial={[image]} />);
    fireEvent.click(screen.getByRole('button', { name: 'Preview “frame.png”' }));
    expect(await screen.findByRole('dialog')).toBeTruthy();
    fireEvent.keyDown(window, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });

  it('sends from the larger editor with Ctrl or Cmd+Enter and closes it with Escape', async () => {
    const onSend = vi.fn();
    render(<Harness initialText="draft" onSend={onSend} />);
    fireEvent.click(screen.getByRole('button', { name: 'Expand editor' }));
    const editor = await screen.findByLabelText('Edit message');
    fireEvent.keyDown(editor, { key: 'Enter' });
    expect(onSend).not.toHaveBeenCalled();
    fireEvent.keyDown(editor, { key: 'Enter', metaKey: true });
    expect(onSend).toHaveBeenCalledOnce();
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());

    fireEvent.click(screen.getByRole('button', { name: 'Expand editor' }));
    fireEvent.keyDown(await screen.findByLabelText('Edit message'), { key: 'Enter', ctrlKey: true });
    expect(onSend).toHaveBeenCalledTimes(2);

    fireEvent.click(screen.getByRole('button', { name: 'Expand editor' }));
    await screen.findByLabelText('Edit message');
    fireEvent.keyDown(window, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(onSend).toHaveBeenCalledTimes(2);
  });

  it('takes a focus request, with its draft only when the box is empty', () => {
    const { unmount } = render(<Harness />);
    act(() => void window.dispatchEvent(new CustomEvent(kFocusComposerEvent, { detail: { draft: 'Adjust step 2' } })));
    expect((box() as HTMLTextAreaElement).value).toBe('Adjust step 2');
    expect(document.activeElement).toBe(box());
    unmount();
    render(<Harness initialText="mine" />);
    act(() => void window.dispatchEvent(new CustomEvent(kFocusComposerEvent, { detail: { draft: 'other' } })));
    expect((box() as HTMLTextAreaElement).value).toBe('mine');
  });
});

describe('attachmentsFromRefs', () => {
  it('shows a sent message attachments again from their data URLs', () => {
    expect(attachmentsFromRefs(['data:image/jpeg;base64,AA==', 'data:application/pdf;base64,JVBE', 'data:text/csv;base64,YQ==', 'data:application/octet-stream;base64,AA=='])).toMatchObject([
      { attachmentType: 'image' },
      { attachmentType: 'pdf', documentSubType: 'pdf' },
      { attachmentType: 'document', documentSubType: 'csv' },
      { attachmentType: 'document', documentSubType: undefined },
    ]);
  });
});
