// Pictures of the 3D view: the export crop drawn unscaled onto a new canvas,
// and the test that a drawn view is not blank (a lost context or an undrawn
// view reads back as one flat colour).
export async function cropPicture(dataUrl: string, rect: { x: number; y: number; width: number; height: number }): Promise<string> {
  const image = new Image();
  await new Promise<void>((resolve, reject) => {
    image.onload = () => resolve();
    image.onerror = () => reject(new Error('Failed to load canvas image'));
    image.src = dataUrl;
  });
  const canvas = document.createElement('canvas');
  canvas.width = rect.width;
  canvas.height = rect.height;
  const context = canvas.getContext('2d');
  if (!context) throw new Error('Failed to get 2D context');
  context.drawImage(image, rect.x, rect.y, rect.width, rect.height, 0, 0, rect.width, rect.height);
  return canvas.toDataURL('image/png');
}

/** Side of the small copy the blank test looks at. */
const probeSize = 24;

export function isBlankCanvas(source: HTMLCanvasElement): boolean {
  if (source.width === 0 || source.height === 0) return true;
  const probe = document.createElement('canvas');
  probe.width = probeSize;
  probe.height = probeSize;
  const context = probe.getContext('2d', { willReadFrequently: true });
  if (!context) return false;
  context.drawImage(source, 0, 0, probeSize, probeSize);
  const pixels = context.getImageData(0, 0, probeSize, probeSize).data;
  for (let i = 4; i < pixels.length; i += 4) {
    if (pixels[i] !== pixels[0] || pixels[i + 1] !== pixels[1] || pixels[i + 2] !== pixels[2] || pixels[i + 3] !== pixels[3]) return false;
  }
  return true;
}
