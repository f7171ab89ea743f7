// Version texts: one leading "v" dropped, pre-release suffixes ignored, pieces
// compared as numbers (2.0.10 > 2.0.9, 2.1 == 2.1.0, 2.1.0-beta == 2.1.0).
export function normalizeVersion(version: string | null | undefined): string {
  return (version ?? '').trim().replace(/^[vV]/, '');
}

function pieces(version: string): number[] {
  const core = normalizeVersion(version).split('-')[0] ?? '';
  return core.split('.').map((piece) => {
    const digits = /^\d+/.exec(piece);
    return digits ? parseInt(digits[0], 10) : 0;
  });
}

export function compareVersions(a: string, b: string): 1 | -1 | 0 {
  const pa = pieces(a);
  const pb = pieces(b);
  for (let i = 0; i < Math.max(pa.length, pb.length); i += 1) {
    const x = pa[i] ?? 0;
    const y = pb[i] ?? 0;
    if (x !== y) return x > y ? 1 : -1;
  }
  return 0;
}
