// The random values of the home screen's background, drawn once per mount:
// particles and the three star layers, and the motions made of them.
import { easedEach, type EndlessMotion } from './endlessMotion';

export interface Particle {
  left: number;
  width: number;
  length: number;
  opacity: number;
  duration: number;
  delay: number;
}

export interface Star {
  x: number;
  y: number;
  size: number;
  opacity: number;
  twinklePeriod: number;
  twinkleDelay: number;
  driftPeriod: number;
  driftDelay: number;
  driftX: number;
  driftY: number;
}

const between = (random: () => number, a: number, b: number) => a + (b - a) * random();

export function makeParticles(random: () => number = Math.random, count = 20): Particle[] {
  return Array.from({ length: count }, () => ({
    left: between(random, 0, 100),
    width: between(random, 1, 4),
    length: between(random, 40, 120),
    opacity: between(random, 0.2, 0.6),
    duration: between(random, 15, 25),
    delay: between(random, 0, 20),
  }));
}

interface StarLayer {
  count: number;
  size: [number, number];
  opacity: [number, number];
  period: [number, number];
  distance: [number, number];
}

const starLayers: readonly StarLayer[] = [
  { count: 25, size: [0.5, 1], opacity: [0.2, 0.4], period: [15, 20], distance: [60, 80] },
  { count: 30, size: [1, 1.5], opacity: [0.4, 0.6], period: [12, 18], distance: [80, 100] },
  { count: 25, size: [1.5, 2], opacity: [0.6, 0.8], period: [10, 15], distance: [100, 120] },
];

const clampPercent = (v: number) => Math.min(100, Math.max(0, v));

export function makeStars(random: () => number = Math.random, light = false): Star[] {
  const stars: Star[] = [];
  for (const layer of starLayers) {
    for (let i = 0; i < layer.count; i += 1) {
      // Denser towards the centre: radius random^0.25 of half the window, then jittered.
      const radius = Math.pow(random(), 0.25) * 50;
      const angle = random() * Math.PI * 2;
      const distance = between(random, ...layer.distance) * (light ? 1.5 : 1);
      stars.push({
        x: clampPercent(50 + radius * Math.cos(angle) + between(random, -12.5, 12.5)),
        y: clampPercent(50 + radius * Math.sin(angle) + between(random, -12.5, 12.5)),
        size: between(random, ...layer.size),
        opacity: between(random, ...layer.opacity),
        twinklePeriod: between(random, 2, 6),
        twinkleDelay: between(random, 0, 8),
        driftPeriod: between(random, ...layer.period),
        driftDelay: between(random, 0, 20),
        driftX: between(random, -distance / 2, distance / 2),
        driftY: -between(random, 0.6, 1) * distance,
      });
    }
  }
  return stars;
}

const seconds = (s: number) => s * 1000;

/** A particle rising from below the window to above it, faint at both ends. */
export function particleRise(p: Particle): EndlessMotion {
  const durationMs = seconds(p.duration);
  return {
    keyframes: [
      { offset: 0, transform: 'translateY(100vh)', opacity: 0 },
      { offset: 0.1, opacity: p.opacity },
      { offset: 0.9, opacity: p.opacity },
      { offset: 1, transform: 'translateY(-200px)', opacity: 0 },
    ],
    durationMs,
    waitMs: seconds(p.delay),
  };
}

/** A star drifting out by its own distance, vanishing there and coming back unseen. */
export function starDrift(star: Star): EndlessMotion {
  const durationMs = seconds(star.driftPeriod);
  const to = `translate(${star.driftX}px, ${star.driftY}px)`;
  return {
    keyframes: [
      { offset: 0, transform: 'translate(0, 0)', opacity: 1 },
      { offset: 0.45, transform: to, opacity: 1 },
      { offset: 0.55, transform: to, opacity: 0 },
      { offset: 1, transform: 'translate(0, 0)', opacity: 0 },
    ],
    durationMs,
    waitMs: seconds(star.driftDelay),
  };
}

/** A star twinkling in place: dim and bright on a dark sky, barely on a light one. */
export function starTwinkle(star: Star, light: boolean): EndlessMotion {
  const durationMs = seconds(star.twinklePeriod);
  const [rest, peak] = light ? [1, 0.85] : [0.2, 0.8];
  return {
    keyframes: easedEach([{ opacity: rest }, { opacity: peak }, { opacity: rest }], 'ease-in-out'),
    durationMs,
    waitMs: seconds(star.twinkleDelay),
  };
}

/** The theme's image swelling and settling. */
export const imageBreath: EndlessMotion = {
  keyframes: easedEach([{ transform: 'scale(1)' }, { transform: 'scale(1.05)' }], 'ease-in-out'),
  durationMs: 10_000,
  direction: 'alternate',
};

/** The glow behind the title, pulsing: larger and brighter on the dark theme. */
export function glowPulse(light: boolean): EndlessMotion {
  const [scale, low, high] = light ? [1.3, 0.5, 0.8] : [1.35, 0.4, 0.7];
  const rest = { transform: 'translate(-50%, -50%) scale(1)', opacity: low };
  return {
    keyframes: easedEach([rest, { transform: `translate(-50%, -50%) scale(${scale})`, opacity: high }, rest], 'ease-in-out'),
    durationMs: light ? 12_000 : 10_000,
  };
}
