// A private credential store for end-to-end tests: a D-Bus session bus of its
// own (no service activation) with an unlocked gnome-keyring, stopped and
// removed at the end. Hosts started with its env() store their keys there.
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

import { hostWaitMs } from './host';

const startDeadlineMs = hostWaitMs;
const keyringPassword = 'test-keyring';

export interface KeyringRun {
  env: Record<string, string>;
  /** `secret-tool` against this store: its output and exit code. */
  secretTool: (args: string[]) => { out: string; code: number };
  stop: () => Promise<void>;
}

export async function startKeyring(): Promise<KeyringRun> {
  const root = mkdtempSync(join(tmpdir(), 'vz-keyring-'));
  mkdirSync(join(root, 'data'));
  mkdirSync(join(root, 'run'));
  chmodSync(join(root, 'run'), 0o700);
  writeFileSync(
    join(root, 'bus.conf'),
    `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir=${root}</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>`,
  );
  const bus: ChildProcess = spawn('dbus-daemon', ['--nofork', `--config-file=${join(root, 'bus.conf')}`, '--print-address'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const address = await new Promise<string>((done, fail) => {
    const timer = setTimeout(() => fail(new Error('dbus-daemon printed no address')), startDeadlineMs);
    createInterface({ input: bus.stdout! }).once('line', (line) => {
      clearTimeout(timer);
      done(line.trim());
    });
  });
  const env = { DBUS_SESSION_BUS_ADDRESS: address, XDG_RUNTIME_DIR: join(root, 'run'), GNOME_KEYRING_CONTROL: join(root, 'run/keyring') };
  const withEnv = (extra: Record<string, string> = {}) => ({ ...process.env, ...env, ...extra });
  spawnSync('gnome-keyring-daemon', ['--unlock', '--components=secrets'], {
    input: keyringPassword,
    env: withEnv({ XDG_DATA_HOME: join(root, 'data') }),
    stdio: ['pipe', 'ignore', 'ignore'],
  });
  const deadline = Date.now() + startDeadlineMs;
  for (;;) {
    const owned = spawnSync(
      'dbus-send',
      ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.secrets'],
      { env: withEnv(), encoding: 'utf8' },
    );
    if (owned.stdout.includes('boolean true')) break;
    if (Date.now() > deadline) throw new Error('gnome-keyring did not come up on the private bus');
    await new Promise((r) => setTimeout(r, 50));
  }
  return {
    env,
    secretTool: (args) => {
      const result = spawnSync('secret-tool', args, { env: withEnv(), encoding: 'utf8' });
      return { out: result.stdout, code: result.status ?? -1 };
    },
    stop: async () => {
      // The keyring daemon leaves when its bus goes away.
      if (bus.exitCode === null) {
        const gone = new Promise((r) => bus.once('exit', r));
        bus.kill('SIGTERM');
        await gone;
      }
      rmSync(root, { recursive: true, force: true });
    },
  };
}
