// Stand-in for the generation feature's prepareDirector3dImage until it lands:
// the host stores the capture under its director3d folder with a preview;
// outside the host the picture stays as it is.
import { imageCommandsGateway, isInsideHost } from '../../shell/host';
import { persistImageLocally } from '../../generation';

export async function prepareDirector3dImage(
  source: string,
  maxPreviewDimension = 512,
  suggestedFileName?: string,
): Promise<{ imageUrl: string; previewImageUrl: string; aspectRatio: string }> {
  if (typeof source !== 'string' || !source.trim()) throw new Error('未获取到可用图片结果');
  if (!isInsideHost()) {
    const stored = await persistImageLocally(source);
    return { imageUrl: stored, previewImageUrl: stored, aspectRatio: '1:1' };
  }
  const prepared = await imageCommandsGateway.prepareDirector3dImage(source.trim(), Math.max(64, Math.floor(maxPreviewDimension)), suggestedFileName);
  return { imageUrl: prepared.imagePath, previewImageUrl: prepared.previewImagePath, aspectRatio: prepared.aspectRatio || '1:1' };
}
