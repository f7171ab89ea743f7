// The rail drives the canvas offset: a panel takes room while shown, closing
// gives it back at once while the panel fades out, the project list takes none,
// and a request for the agent panel opens it and expands the rail.
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { expect, it } from 'vitest';

import { useLayoutStore } from '../shell/layout/layoutStore';
import { NavigationRail } from './NavigationRail';

const offset = () => useLayoutStore.getState().zezazeOffset;

it('moves the canvas with the panels it opens and closes', async () => {
  useLayoutStore.setState({ panelWidth: 420 });
  render(<NavigationRail onOpenSettings={() => {}} />);
  expect(offset()).toBe(52);

  fireEvent.click(screen.getByTestId('rail-webNavigation'));
  await waitFor(() => expect(offset()).toBe(472));
  expect(screen.getByTestId('web-navigation')).toBeTruthy();

  fireEvent.click(screen.getByTestId('rail-myAssets'));
  await waitFor(() => expect(screen.getByTestId('side-panel').getAttribute('data-panel')).toBe('myAssets'));
  expect(offset()).toBe(472);

  // The click's effects have run when it returns: the room is given back while the panel is still fading.
  fireEvent.click(screen.getByTestId('rail-myAssets'));
  expect(offset()).toBe(52);
  expect(screen.queryByTestId('side-panel')).toBeTruthy();
  await waitFor(() => expect(screen.queryByTestId('side-panel')).toBeNull());

  fireEvent.click(screen.getByTestId('rail-myProjects'));
  await waitFor(() => expect(screen.getByRole('dialog')).toBeTruthy());
  expect(offset()).toBe(52);
  fireEvent.click(screen.getByTestId('rail-myProjects'));

  window.dispatchEvent(new CustomEvent('sidebar:open-panel', { detail: {} }));
  await waitFor(() => expect(screen.getByTestId('side-panel').getAttribute('data-panel')).toBe('zezazeAgent'));
  await waitFor(() => expect(offset()).toBe(140 + 420));
  expect(useLayoutStore.getState().sidebarWidth).toBe(140);
  // Asking again keeps it open.
  window.dispatchEvent(new CustomEvent('sidebar:open-panel', { detail: { panelId: 'zezazeAgent' } }));
  await waitFor(() => expect(offset()).toBe(560));
});
