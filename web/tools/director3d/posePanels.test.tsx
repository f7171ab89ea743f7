// The joint tab and the save dialog as the user meets them.
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { act } from 'react';
import { beforeEach, describe, expect, it } from 'vitest';

import { resetZezazeStore, useZezazeStore } from '../../zezaze';
import { createEditorSession, type EditorSession } from './editorSession';
import { BoneControlPanel, SavePresetDialog } from './PosePanels';
import { maxCustomPresets, usePosePresetStore } from './posePresetStore';
import { readActors } from './scene';

let session: EditorSession;
let nodeId = '';
const actor = () => readActors(useZezazeStore.getState().nodes.find((n) => n.id === nodeId)?.data)[0]!;

beforeEach(() => {
  resetZezazeStore();
  usePosePresetStore.setState({ customPresets: [] });
  nodeId = useZezazeStore.getState().addNode('director3dNode');
  session = createEditorSession({
    read: () => useZezazeStore.getState().nodes.find((n) => n.id === nodeId)?.data,
    write: (patch) => useZezazeStore.getState().updateNodeData(nodeId, patch, { history: 'skip' }),
  });
  session.getState().addActor('male');
});

describe('joint tab', () => {
  it('stores the right arm Front/Back slider with its sign and shows the slider value', () => {
    const view = render(<BoneControlPanel session={session} actor={actor()} />);
    fireEvent.click(screen.getByTestId('director3d-rig-tab-upper-limb'));
    const row = screen.getByTestId('director3d-joint-rightArm.abduction');
    fireEvent.change(row.querySelector('input')!, { target: { value: '30' } });
    expect(actor().jointRotations).toEqual({ RightArm: [0, 0, -30] });
    view.rerender(<BoneControlPanel session={session} actor={actor()} />);
    expect(screen.getByTestId('director3d-joint-rightArm.abduction-value').textContent).toBe('30');
    fireEvent.doubleClick(screen.getByTestId('director3d-joint-rightArm.abduction'));
    expect(actor().jointRotations).toEqual({ RightArm: [0, 0, 0] });
  });
});

describe('save preset dialog', () => {
  const open = () => {
    act(() => session.getState().setSavePresetOpen(true));
    return screen.getByTestId('director3d-save-preset-name') as HTMLInputElement;
  };
  const save = (name: string) => {
    fireEvent.change(screen.getByTestId('director3d-save-preset-name'), { target: { value: name } });
    fireEvent.click(screen.getByTestId('director3d-save-preset-confirm'));
  };

  it.each([
    ['   ', 'Please enter a name'],
    ['已有', 'Name already exists'],
  ])('shows why %j cannot be saved and stays open', (name, message) => {
    usePosePresetStore.getState().addCustomPreset('已有', {});
    render(<SavePresetDialog session={session} />);
    open();
    save(name);
    expect(screen.getByTestId('director3d-save-preset-error').textContent).toContain(message);
    expect(session.getState().savePresetOpen).toBe(true);
  });

  // With twenty presets Save used to close the dialog without a word and add nothing.
  it('says the list is full at twenty presets and stays open', () => {
    for (let i = 0; i < maxCustomPresets; i++) usePosePresetStore.getState().addCustomPreset(`p${i}`, {});
    render(<SavePresetDialog session={session} />);
    open();
    save('第二十一');
    expect(screen.getByTestId('director3d-save-preset-error').textContent).toContain(String(maxCustomPresets));
    expect(session.getState().savePresetOpen).toBe(true);
    expect(usePosePresetStore.getState().customPresets).toHaveLength(maxCustomPresets);
  });

  // The editor renders on every drag frame: a closed dialog must not be part of that.
  it('is mounted only while open and fading out, and opens again with an empty name', async () => {
    render(<SavePresetDialog session={session} />);
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.change(open(), { target: { value: '半成' } });
    fireEvent.click(screen.getByText('Cancel'));
    expect(screen.getByRole('dialog')).toBeTruthy();
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(open().value).toBe('');
  });

  it('saves the trimmed name with the figure joints and closes', () => {
    session.getState().changeJoint('LeftArm', 0, 80);
    render(<SavePresetDialog session={session} />);
    const field = open();
    expect(field.maxLength).toBe(10);
    save('  抬左臂 ');
    expect(session.getState().savePresetOpen).toBe(false);
    expect(usePosePresetStore.getState().customPresets.map((p) => [p.name, p.jointRotations])).toEqual([['抬左臂', { LeftArm: [80, 0, 0] }]]);
  });
});
