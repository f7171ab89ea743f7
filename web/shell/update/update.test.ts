// The update rules: version order, reminders silenced per day or for good,
// the manual download address and its trust check, and install progress.
import { afterEach, describe, expect, it, vi } from 'vitest';

import type { UpdateInfo, UpdaterEvent } from '../host';

const events: UpdaterEvent[] = [];
vi.mock('../host', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../host')>()),
  updaterDownloadAndInstall: async (_rid: number, onEvent: (e: UpdaterEvent) => void) => events.forEach(onEvent),
}));

const { errorToText, installAppUpdate, isTrustedDownloadUrl, resolveManualDownloadUrl, updateFailureText } = await import('./check');
const { updateHostBase } = await import('./config');
const { isUpdateVersionSuppressed, readSuppressions, suppressUpdateVersion, suppressionsStorageKey } = await import(
  './suppressions'
);
const { compareVersions, normalizeVersion } = await import('./version');
const { manualCheckAnswer, promptsAtLaunch, promptsOnManualCheck } = await import('./prompt');

describe('compareVersions', () => {
  it.each([
    ['2.0.10', '2.0.9', 1],
    ['2.0.9', '2.0.10', -1],
    ['2.1', '2.1.0', 0],
    ['v2.1.0', '2.1.0', 0],
    ['2.1.0-beta', '2.1.0', 0],
    ['2.x.1', '2.0.1', 0],
    ['3', '2.99.99', 1],
  ])('%s vs %s = %s', (a, b, expected) => expect(compareVersions(a, b)).toBe(expected));

  it('normalises one leading v', () => expect([normalizeVersion(' V1.2 '), normalizeVersion('vv1')]).toEqual(['1.2', 'v1']));
});

describe('reminder suppressions', () => {
  const day1 = new Date(2026, 3, 1, 23, 30);
  const day2 = new Date(2026, 3, 2, 0, 5);

  it('silences a version for the local day only, and for good when asked', () => {
    suppressUpdateVersion('v2.1.0', 'today', day1);
    expect(isUpdateVersionSuppressed('2.1.0', day1)).toBe(true);
    expect(isUpdateVersionSuppressed('2.1.0', day2)).toBe(false);
    suppressUpdateVersion('2.1.0', 'forever', day1);
    expect(isUpdateVersionSuppressed('v2.1.0', day2)).toBe(true);
    expect(isUpdateVersionSuppressed('2.2.0', day2)).toBe(false);
    expect(JSON.parse(localStorage.getItem(suppressionsStorageKey)!)).toEqual({ '2.1.0': { mode: 'forever' } });
  });

  it('drops unreadable entries', () => {
    localStorage.setItem(
      suppressionsStorageKey,
      JSON.stringify({ '1.0': { mode: 'today', dayKey: 5 }, '2.0': { mode: 'sometimes' }, '3.0': 'x', '4.0': { mode: 'forever' } }),
    );
    expect(readSuppressions()).toEqual({ '1.0': { mode: 'today' }, '4.0': { mode: 'forever' } });
    localStorage.setItem(suppressionsStorageKey, '[1,2]');
    expect(readSuppressions()).toEqual({});
    localStorage.setItem(suppressionsStorageKey, '{broken');
    expect(readSuppressions()).toEqual({});
    suppressUpdateVersion('  ', 'forever');
    expect(isUpdateVersionSuppressed('')).toBe(false);
  });
});

const update = (rawJson: unknown, version = '2.1.0'): UpdateInfo => ({ rid: 1, currentVersion: '2.0.0', version, rawJson });

describe('manual download', () => {
  it.each<[string, string, UpdateInfo | null, string | undefined]>([
    [
      'the manifest address',
      '2.1.0',
      update({ platforms: { 'linux-x86_64': { url: `${updateHostBase}/releases/2.1.0/vellumora-vurevo` } } }),
      `${updateHostBase}/releases/2.1.0/vellumora-vurevo`,
    ],
    ['the built address', 'v2.1.0', update({}), `${updateHostBase}/vellumora-vurevo_2.1.0_linux-x86_64`],
    ['the offered version when the latest is unknown', '', update({}, '2.2.0'), `${updateHostBase}/vellumora-vurevo_2.2.0_linux-x86_64`],
    ['nothing without a version', '', null, undefined],
  ])('uses %s', (_, latest, info, expected) => expect(resolveManualDownloadUrl(latest, info)).toBe(expected));

  it.each([
    [`${updateHostBase}/vellumora-vurevo_2.1.0_linux-x86_64`, true],
    [`${updateHostBase}/`, false],
    [updateHostBase, false],
    ['https://elsewhere.example/vellumora-vurevo', false],
    [updateHostBase.replace('https:', 'http:') + '/file', false],
    ['not a url', false],
    [undefined, false],
  ])('trusts %s: %s', (url, trusted) => expect(isTrustedDownloadUrl(url)).toBe(trusted));

  it('refuses a manifest address on another host', () => {
    const url = resolveManualDownloadUrl('2.1.0', update({ platforms: { 'linux-x86_64': { url: 'https://evil.example/x' } } }));
    expect(isTrustedDownloadUrl(url)).toBe(false);
  });
});

describe('install progress', () => {
  afterEach(() => events.splice(0));

  it.each<[string, UpdaterEvent[], (number | undefined)[]]>([
    [
      'a known size',
      [
        { event: 'Started', data: { contentLength: 200 } },
        { event: 'Progress', data: { chunkLength: 50 } },
        { event: 'Progress', data: { chunkLength: 150 } },
        { event: 'Finished' },
      ],
      [undefined, 25, 100, 100],
    ],
    [
      'an unknown size',
      [{ event: 'Started', data: { contentLength: null } }, { event: 'Progress', data: { chunkLength: 50 } }, { event: 'Finished' }],
      [undefined, undefined, 100],
    ],
  ])('reports percentages for %s', async (_, sent, percents) => {
    events.push(...sent);
    const seen: (number | undefined)[] = [];
    await installAppUpdate(update({}), (p) => seen.push(p.percent));
    expect(seen).toEqual(percents);
  });
});

it('errorToText', () => {
  expect([errorToText(new Error('e')), errorToText('t'), errorToText({ a: 1 }), errorToText(undefined)]).toEqual([
    'e',
    't',
    '{"a":1}',
    'undefined',
  ]);
});

describe('when the prompt opens', () => {
  const found = { hasUpdate: true, latestVersion: '2.1.0', currentVersion: '2.0.0' };
  const today = new Date(2026, 3, 1, 12);

  it('stays silent at launch for a silenced version, but a manual check still opens it', () => {
    expect(promptsAtLaunch(found, true, today)).toBe(true);
    suppressUpdateVersion('2.1.0', 'forever', today);
    expect(promptsAtLaunch(found, true, today)).toBe(false);
    expect(promptsOnManualCheck(found, true)).toBe(true);
  });

  it('never opens once the prompt is switched off', () => {
    expect(promptsAtLaunch(found, false, today)).toBe(false);
    expect(promptsOnManualCheck(found, false)).toBe(false);
  });

  it.each([
    [found, 'has-update'],
    [{ hasUpdate: false, error: 'network' as const }, 'failed'],
    [{ hasUpdate: false }, 'up-to-date'],
  ])('answers a manual check: %j -> %s', (result, answer) => expect(manualCheckAnswer(result)).toBe(answer));
});

it('names the updater\'s own failures in the interface\'s language and passes other texts on', async () => {
  const { changeAppLanguage, translate } = await import('../i18n');
  await changeAppLanguage('zh');
  try {
    const cases: [string, string][] = [
      ['no pending update with id 7', '这次更新已失效，请重新检查更新'],
      ['the update signature does not match', '更新包的签名校验未通过，已停止安装'],
      ['update download failed: status 503 Service Unavailable', '更新包下载失败，请检查网络后重试'],
      ['failed to install the update over /opt/app', '无法写入更新文件，请检查应用所在目录的权限'],
      ['could not fetch a valid release manifest: timeout', '无法获取更新信息，请稍后重试'],
      ['disk on fire', 'disk on fire'],
    ];
    for (const [host, shown] of cases) expect(updateFailureText(host, translate), host).toBe(shown);
  } finally {
    await changeAppLanguage('en');
  }
});
