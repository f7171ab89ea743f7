// The fake host refuses a command it does not know (and fails the test that asked).
import { expect, it } from 'vitest';

import { invoke } from '../../shell/host';
import type { CommandName } from '../../shell/host/answers';
import { installFakeHost } from './fakeHost';

it('refuses a misspelt command and names it for the end of the test', async () => {
  const host = installFakeHost();
  await expect(invoke('list_project_summary' as CommandName)).rejects.toMatchObject({ message: 'fake host does not know the command list_project_summary' });
  expect(host.unknownCommands).toEqual(['list_project_summary']);
  // Asked on purpose here; any other test would fail now.
  host.unknownCommands = [];
});
