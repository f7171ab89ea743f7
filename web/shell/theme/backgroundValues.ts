// The random values of the home screen's background, drawn once per mount:
// particles and the three star layers.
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

/**
 * One keyframe rule per particle and per drifting star, with the element's own
 * distances written in: keyframes that read custom properties are run on the
 * main thread by the web views, literal ones by their compositors.
 */
export function motionKeyframes(particles: readonly Particle[], stars: readonly Star[]): string {
  const rules: string[] = [];
  particles.forEach((p, i) => {
    rules.push(
      `@keyframes bg-particle-rise-${i}{0%{transform:translateY(100vh);opacity:0}10%{opacity:${p.opacity}}90%{opacity:${p.opacity}}100%{transform:translateY(-200px);opacity:0}}`,
    );
  });
  stars.forEach((star, i) => {
    const to = `translate(${star.driftX}px,${star.driftY}px)`;
    rules.push(
      `@keyframes bg-star-drift-${i}{0%{transform:translate(0,0);opacity:1}45%{transform:${to};opacity:1}55%{transform:${to};opacity:0}100%{transform:translate(0,0);opacity:0}}`,
    );
  });
  return rules.join('\n');
}
