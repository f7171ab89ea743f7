// The animated background behind the home screen: base gradient, the theme's
// image breathing under a radial mask, rising particles, a pulsing glow,
// drifting stars, edge shades, and a curtain that lifts once images are ready.
// The endless motion runs as script animations (see endlessMotion).
import { useEffect, useMemo, useRef, useState, type CSSProperties } from 'react';

import { installBackgroundRest } from './backgroundRest';
import './themedBackground.css';
import { glowPulse, imageBreath, makeParticles, makeStars, particleRise, starDrift, starTwinkle } from './backgroundValues';
import { useEndlessMotion, type EndlessMotion } from './endlessMotion';
import { type Theme, useThemeStore } from './themeStore';

/** Extra wait after both images settle, so the fade starts on a painted frame. */
const imagesSettleMs = 100;

export interface ThemedBackgroundProps {
  theme?: Theme;
  transitioning?: boolean;
  fromTheme?: Theme;
}

const baseGradient: Record<Theme, string> = {
  dark: 'radial-gradient(circle at center, #0b0c12, #0c0b12)',
  light: 'radial-gradient(circle at center, #f1f3ef, #f1f2ee)',
};
// Shades at the edges: 288 px top and bottom, 160 px at the sides.
const edgeShades = [
  { side: 'top', inset: '0 0 auto 0', across: 'height', size: 288, towards: 'bottom', stops: (c: string) => `rgba(${c},0.95) 20%, rgba(${c},0.7) 45%` },
  { side: 'bottom', inset: 'auto 0 0 0', across: 'height', size: 288, towards: 'top', stops: (c: string) => `rgba(${c},0.95) 20%, rgba(${c},0.7) 45%` },
  { side: 'left', inset: '0 auto 0 0', across: 'width', size: 160, towards: 'right', stops: (c: string) => `rgba(${c},0.85) 30%` },
  { side: 'right', inset: '0 0 0 auto', across: 'width', size: 160, towards: 'left', stops: (c: string) => `rgba(${c},0.85) 30%` },
] as const;

const shade: Record<Theme, string> = { dark: '15,17,31', light: '202,215,213' };

/** One moving layer of the background. */
function Moving({ motion, style }: { motion: EndlessMotion | undefined; style: CSSProperties }) {
  const ref = useRef<HTMLSpanElement>(null);
  useEndlessMotion(ref, motion);
  return <span ref={ref} style={style} />;
}

function useImagesReady(): boolean {
  const [ready, setReady] = useState(false);
  useEffect(() => {
    let left = 2;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const settle = () => {
      left -= 1;
      if (left === 0) timer = setTimeout(() => setReady(true), imagesSettleMs);
    };
    for (const src of ['/dark-bg.png', '/light-bg.png']) {
      const image = new Image();
      image.onload = settle;
      image.onerror = settle;
      image.src = src;
    }
    return () => clearTimeout(timer);
  }, []);
  return ready;
}

export function ThemedBackground({ theme: override, transitioning = false, fromTheme }: ThemedBackgroundProps) {
  const stored = useThemeStore((s) => s.theme);
  const theme = override ?? stored;
  const dark = theme === 'dark';
  const ready = useImagesReady();
  const [loaded, setLoaded] = useState(false);
  const [themeChanges, setThemeChanges] = useState(0);
  const [lastTheme, setLastTheme] = useState(theme);
  if (theme !== lastTheme) {
    setLastTheme(theme);
    if (loaded) setThemeChanges((n) => n + 1);
  }
  const particles = useMemo(() => makeParticles(), []);
  const stars = useMemo(() => makeStars(Math.random, !dark), [dark]);
  const rises = useMemo(() => particles.map(particleRise), [particles]);
  const drifts = useMemo(() => stars.map(starDrift), [stars]);
  const twinkles = useMemo(() => stars.map((star) => starTwinkle(star, !dark)), [stars, dark]);
  const glow = useMemo(() => glowPulse(!dark), [dark]);

  useEffect(installBackgroundRest, []);
  useEffect(() => {
    const frame = requestAnimationFrame(() => setLoaded(true));
    return () => cancelAnimationFrame(frame);
  }, []);

  const fill: CSSProperties = { position: 'absolute', inset: 0 };
  const s = shade[theme];
  return (
    <div className="themed-background pointer-events-none absolute inset-0 overflow-hidden" data-theme={theme}>
      <div style={{ ...fill, background: baseGradient[theme] }} />
      <Moving
        motion={imageBreath}
        style={{
          ...fill,
          backgroundImage: `url(${dark ? '/dark-bg.png' : '/light-bg.png'})`,
          backgroundSize: 'contain',
          backgroundPosition: 'center',
          backgroundRepeat: 'no-repeat',
          maskImage: 'radial-gradient(ellipse 85% 75% at 50% 50%, black 45%, transparent 95%)',
          opacity: ready ? 1 : 0,
          transition: 'opacity 1500ms ease',
        }}
      />
      {/* The moving layers join once the curtain is about to lift: under it they
          are unseen, and the first frame stays cheap to draw. */}
      {ready && particles.map((p, i) => (
        <Moving
          key={`p${i}`}
          motion={rises[i]}
          style={{
            position: 'absolute',
            bottom: 0,
            left: `${p.left}%`,
            width: p.width,
            height: p.length,
            filter: 'blur(1px)',
            opacity: 0,
            background: dark
              ? 'linear-gradient(to top, transparent, rgba(183, 173, 231, 0.8), transparent)'
              : 'linear-gradient(to top, transparent, rgba(255, 255, 255, 0.9), transparent)',
          }}
        />
      ))}
      <Moving
        motion={glow}
        style={{
          position: 'absolute',
          left: '50%',
          top: '50%',
          width: 700,
          height: 700,
          borderRadius: '50%',
          background: dark
            ? 'radial-gradient(circle, rgba(139, 92, 246, 0.35), transparent 60%), radial-gradient(circle at 60% 40%, rgba(168, 85, 247, 0.25), transparent 55%)'
            : 'radial-gradient(circle, rgba(255, 200, 150, 0.45), transparent 60%), radial-gradient(circle at 40% 60%, rgba(255, 220, 180, 0.35), transparent 55%)',
        }}
      />
      {ready && stars.map((star, i) => {
        const dot: CSSProperties = {
          position: 'absolute',
          left: `${star.x}%`,
          top: `${star.y}%`,
          width: star.size,
          height: star.size,
          borderRadius: '50%',
          background: 'white',
        };
        return (
          <span key={`s${i}`}>
            <Moving motion={twinkles[i]} style={{ ...dot, opacity: dark ? star.opacity : 1 }} />
            <Moving motion={drifts[i]} style={{ ...dot, opacity: dark ? star.opacity : 1 }} />
          </span>
        );
      })}
      {edgeShades.map((edge) => (
        <div
          key={edge.side}
          style={{
            position: 'absolute',
            inset: edge.inset,
            [edge.across]: edge.size,
            background: `linear-gradient(to ${edge.towards}, rgba(${s},1), ${edge.stops(s)}, transparent)`,
          }}
        />
      ))}
      {themeChanges > 0 ? (
        <div key={themeChanges} style={{ ...fill, background: dark ? 'black' : 'white', animation: 'bg-fade-out 800ms ease forwards' }} />
      ) : null}
      {transitioning && fromTheme ? (
        <div
          style={{ ...fill, background: fromTheme === 'light' ? 'black' : 'white', animation: 'bg-fade-in 800ms ease forwards' }}
        />
      ) : null}
      <div
        style={{
          ...fill,
          background: dark ? 'black' : 'white',
          opacity: ready ? 0 : 1,
          transition: 'opacity 1500ms ease',
        }}
        data-testid="background-curtain"
        data-ready={ready}
      />
    </div>
  );
}
