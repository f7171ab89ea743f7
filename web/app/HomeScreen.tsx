// The screen shown while no project is open: the product's title over the
// animated background and two buttons, labelled in Chinese in every language.
import { Folder, Plus, Sparkle } from 'lucide-react';
import { useEffect, useRef, useState, type CSSProperties } from 'react';
import { useTranslation } from 'react-i18next';

import '../shell/home/homeScreen.css';
import { generationProviderIds } from '../generation';
import { countConfiguredApiKeys, useSettingsStore } from '../settingsStore';
import { ThemedBackground } from '../shell/theme/ThemedBackground';
import { easedEach, useEndlessMotion, type EndlessMotion } from '../shell/theme/endlessMotion';
import { useThemeStore } from '../shell/theme/themeStore';
import { ProjectNameDialog, ProjectStoreProblemNotice, useProjectStore } from '../zezaze';
import { MissingApiKeyPrompt } from '../shell/ui/MissingApiKeyPrompt';
import { cx } from '../shell/ui';
import { useStagedTheme } from '../shell/home/useStagedTheme';

const verse = { dark: '心如工画师，能画诸世间。', light: '应观法界性，一切唯心造。' } as const;

/** The title's slow fade and return. */
const titleBreath: EndlessMotion = {
  keyframes: easedEach([{ opacity: 0.98 }, { opacity: 0.48 }, { opacity: 0.98 }], 'ease-in-out'),
  durationMs: 3000,
};
/** The mark's glow pulsing from 2 px to 8 px: the wide glow fading in and out over the faint one. */
const markGlowPulse: EndlessMotion = {
  keyframes: easedEach([{ opacity: 0 }, { opacity: 1 }, { opacity: 0 }], 'ease-in-out'),
  durationMs: 2000,
};

/** The sparkle in its ring, under a faint still glow or, pulsing, a wide one. */
function HomeMark({ color, pulsing = false }: { color: string; pulsing?: boolean }) {
  const ref = useRef<HTMLSpanElement>(null);
  useEndlessMotion(ref, pulsing ? markGlowPulse : undefined);
  return (
    <span
      ref={ref}
      className={cx('absolute inset-0 flex items-center justify-center', pulsing ? 'home-mark-glow' : 'home-mark-rest')}
      aria-hidden={pulsing || undefined}
    >
      <span className="absolute inset-0 rounded-full border opacity-30" style={{ borderColor: color }} />
      <Sparkle size={16} style={{ color, fill: color }} />
    </span>
  );
}

export function HomeScreen() {
  const theme = useThemeStore((s) => s.theme);
  const { staged, phase, from } = useStagedTheme(theme);
  const dark = staged === 'dark';
  const apiKeys = useSettingsStore((s) => s.apiKeys);
  const { t } = useTranslation();
  const createProject = useProjectStore((s) => s.createProject);
  const setShowMyProjects = useProjectStore((s) => s.setShowMyProjects);
  const [nameDialogOpen, setNameDialogOpen] = useState(false);
  const [loaded, setLoaded] = useState(false);
  const title = useRef<HTMLHeadingElement>(null);
  useEndlessMotion(title, loaded ? titleBreath : undefined);

  useEffect(() => {
    const frame = requestAnimationFrame(() => setLoaded(true));
    return () => cancelAnimationFrame(frame);
  }, []);

  const motion = (kind: 'enter' | 'enter-verse' | 'enter-line') =>
    phase === 'leaving' ? 'home-leave' : phase === 'entering' ? 'home-return' : `home-${kind}`;
  const markColor = dark ? '#c4b5fd' : '#f59e0b';
  const lineColor = dark ? 'rgba(167, 139, 250, 0.55)' : 'rgba(251, 191, 36, 0.7)';

  return (
    <div className="absolute inset-0 overflow-hidden" data-testid="home-screen" data-theme={staged}>
      <ThemedBackground theme={staged} transitioning={phase === 'leaving'} fromTheme={from} />
      {countConfiguredApiKeys(apiKeys, generationProviderIds) === 0 ? (
        <div className="absolute inset-x-4 top-14 z-20">
          <MissingApiKeyPrompt />
        </div>
      ) : null}
      <div className="absolute inset-x-4 bottom-6 z-20 flex justify-center">
        <ProjectStoreProblemNotice className="max-w-[720px]" />
      </div>
      <div className="relative z-10 flex h-full flex-col items-center justify-center gap-6 px-6">
        <h1
          ref={title}
          className={cx(
            'select-none font-bold tracking-[0.25em] transition-all duration-[800ms]',
            loaded && 'title-gradient-text',
            phase === 'leaving' && 'scale-[0.92] opacity-45 blur-[6px]',
          )}
          style={{
            fontFamily: 'var(--font-family-display)',
            fontSize: 'clamp(36px, 5vw, 60px)',
            color: loaded ? undefined : markColor,
            filter: phase === 'leaving' ? undefined : `drop-shadow(0 0 18px ${dark ? 'rgba(139,92,246,0.45)' : 'rgba(245,158,11,0.4)'})`,
          }}
          data-testid="home-title"
        >
          墨岫画布
        </h1>
        <div className="flex items-center gap-3">
          <span className={cx('h-0.5 w-[100px] origin-right', motion('enter-line'))} style={{ background: lineColor }} />
          <span
            className={cx('relative h-8 w-8', motion('enter'))}
            style={{ '--mark-glow': markColor } as CSSProperties}
          >
            <HomeMark color={markColor} />
            <HomeMark color={markColor} pulsing />
          </span>
          <span className={cx('h-0.5 w-[100px] origin-left', motion('enter-line'))} style={{ background: lineColor }} />
        </div>
        <p
          className={cx('tracking-[0.3em] text-[length:var(--text-xl)]', motion('enter-verse'))}
          style={{
            fontFamily: "var(--font-family-display), 'Noto Serif SC', serif",
            color: dark ? 'rgba(200, 180, 220, 0.8)' : 'rgba(100, 80, 100, 0.8)',
          }}
        >
          {verse[staged]}
        </p>
        <div className={cx('mt-4 flex flex-wrap justify-center gap-4', motion('enter'))} style={{ '--rise': '25px' } as CSSProperties}>
          <button
            type="button"
            onClick={() => setNameDialogOpen(true)}
            data-testid="home-new-project"
            className={cx(
              'flex h-16 items-center gap-2 rounded-full px-9 text-[length:var(--text-xl)] font-semibold transition-transform hover:scale-[1.03]',
              dark
                ? 'border border-white/15 bg-[linear-gradient(135deg,rgba(139,92,246,0.55),rgba(168,85,247,0.35))] text-white shadow-[0_8px_30px_rgba(139,92,246,0.35)]'
                : 'bg-[linear-gradient(135deg,#fbbf24,#f59e0b)] text-[#451a03] shadow-[0_8px_30px_rgba(245,158,11,0.35)]',
            )}
          >
            <Plus size={20} />
            新建项目
          </button>
          <button
            type="button"
            onClick={() => setShowMyProjects(true)}
            data-testid="home-my-projects"
            className={cx(
              'flex h-16 items-center gap-2 rounded-full px-9 text-[length:var(--text-xl)] font-semibold transition-transform hover:scale-[1.03]',
              dark
                ? 'border border-white/15 bg-[linear-gradient(135deg,rgba(139,92,246,0.3),rgba(99,102,241,0.2))] text-white'
                : 'border border-amber-200 bg-white text-[#451a03] shadow-[0_8px_30px_rgba(0,0,0,0.08)]',
            )}
          >
            <Folder size={20} />
            我的项目
          </button>
        </div>
      </div>
      <ProjectNameDialog
        isOpen={nameDialogOpen}
        title={t('project.newProjectTitle')}
        defaultValue=""
        onClose={() => setNameDialogOpen(false)}
        onConfirm={(name) => void createProject(name)}
      />
    </div>
  );
}
