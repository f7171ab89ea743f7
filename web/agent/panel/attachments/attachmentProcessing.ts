// Turning picked files into message attachments: images shrunk in the page to
// JPEG under the processed-size limit, documents read whole as data URLs. A
// rejected file never stops the others; the rejections come back as one text.
import {
  AgentAttachmentLimits,
  checkAttachmentSelection,
  dataUrlDecodedBytes,
  documentSubTypeOf,
  isImageFile,
  type AttachmentRejection,
  type AttachmentRejectionCode,
  type ComposerAttachment,
} from './attachmentRules';

export class AgentAttachmentValidationError extends Error {
  override readonly name = 'AgentAttachmentValidationError';
  constructor(
    message: string,
    readonly rejections: readonly AttachmentRejection[],
  ) {
    super(message);
  }
}

export class AgentAttachmentProcessingError extends Error {
  override readonly name = 'AgentAttachmentProcessingError';
  constructor(
    readonly code: Extract<AttachmentRejectionCode, 'processed-image-too-large' | 'processing-failed'>,
    message: string,
  ) {
    super(message);
  }
}

export const imageCompression = {
  longestSide: 2048,
  quality: 0.8,
  lowestQuality: 0.5,
  qualityStep: 0.1,
  scaleStep: 0.85,
  rounds: 10,
} as const;

export interface CompressedImage {
  dataUrl: string;
  width: number;
  height: number;
  quality: number;
  rounds: number;
}

/** The size an image is first drawn at: its longest side brought down to the limit, never up. */
export function initialImageSize(width: number, height: number, longestSide: number = imageCompression.longestSide) {
  if (width <= longestSide && height <= longestSide) return { width, height };
  const factor = Math.min(longestSide / width, longestSide / height);
  return { width: Math.max(1, Math.round(width * factor)), height: Math.max(1, Math.round(height * factor)) };
}

// Quality steps are kept to one decimal, so 0.8 - 0.1 * 3 lands on 0.5 and not just above it.
const tenths = (value: number) => Math.round(value * 10) / 10;

/** Draws an image file as JPEG, lowering the quality and then the size until it fits `maxBytes`. */
export async function compressImageFile(file: Blob, maxBytes: number = AgentAttachmentLimits.imageProcessedBytes): Promise<CompressedImage> {
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(file);
  } catch {
    throw new AgentAttachmentProcessingError('processing-failed', 'The image could not be decoded');
  }
  try {
    const canvas = document.createElement('canvas');
    const context = canvas.getContext('2d');
    if (!context) throw new AgentAttachmentProcessingError('processing-failed', 'No canvas to draw the image on');
    let { width, height } = initialImageSize(bitmap.width, bitmap.height);
    const encode = (quality: number) => {
      canvas.width = width;
      canvas.height = height;
      // JPEG has no transparency: what was clear becomes white rather than black.
      context.fillStyle = '#fff';
      context.fillRect(0, 0, width, height);
      context.drawImage(bitmap, 0, 0, width, height);
      return canvas.toDataURL('image/jpeg', quality);
    };
    let quality: number = imageCompression.quality;
    let dataUrl = encode(quality);
    let rounds = 0;
    while (dataUrlDecodedBytes(dataUrl) > maxBytes && rounds < imageCompression.rounds) {
      rounds += 1;
      if (quality > imageCompression.lowestQuality) {
        quality = Math.max(imageCompression.lowestQuality, tenths(quality - imageCompression.qualityStep));
      } else {
        width = Math.max(1, Math.round(width * imageCompression.scaleStep));
        height = Math.max(1, Math.round(height * imageCompression.scaleStep));
        quality = imageCompression.quality;
      }
      dataUrl = encode(quality);
    }
    if (dataUrlDecodedBytes(dataUrl) > maxBytes) {
      throw new AgentAttachmentProcessingError('processed-image-too-large', 'Compressed image still exceeds the attachment size limit');
    }
    return { dataUrl, width, height, quality, rounds };
  } finally {
    bitmap.close();
  }
}

function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => (typeof reader.result === 'string' ? resolve(reader.result) : reject(new Error('no data URL')));
    reader.onerror = () => reject(reader.error ?? new Error('read failed'));
    reader.readAsDataURL(file);
  });
}

export async function processAttachmentFile(file: File, maxImageBytes?: number): Promise<ComposerAttachment> {
  const base = { fileName: file.name, originalSizeBytes: file.size, lastModified: file.lastModified };
  if (isImageFile(file)) {
    const { dataUrl } = await compressImageFile(file, maxImageBytes);
    return { ...base, previewUrl: dataUrl, source: dataUrl, attachmentType: 'image', processedSizeBytes: dataUrlDecodedBytes(dataUrl) };
  }
  const subType = documentSubTypeOf(file) ?? undefined;
  let dataUrl: string;
  try {
    dataUrl = await readAsDataUrl(file);
  } catch {
    throw new AgentAttachmentProcessingError('processing-failed', 'The document could not be read');
  }
  return { ...base, previewUrl: dataUrl, source: dataUrl, attachmentType: subType === 'pdf' ? 'pdf' : 'document', documentSubType: subType, processedSizeBytes: file.size };
}

export type RejectionText = (code: AttachmentRejectionCode, name: string) => string;

/** The rejections as the composer's error line: one text each, repeats dropped, joined by "；". */
export function attachmentRejectionMessage(rejections: readonly AttachmentRejection[], text: RejectionText): string {
  return [...new Set(rejections.map((r) => text(r.code, r.name)))].join('；');
}

export interface PickedAttachments {
  /** The new attachments, to append to the current ones. */
  added: ComposerAttachment[];
  error: AgentAttachmentValidationError | null;
}

/** Checks a selection against the current attachments and processes the accepted files in turn. */
export async function pickAttachments(
  files: readonly File[],
  current: readonly ComposerAttachment[],
  inputCapabilities: readonly string[],
  text: RejectionText,
  options: { maxImageBytes?: number } = {},
): Promise<PickedAttachments> {
  const { accepted, rejections } = checkAttachmentSelection(current, files, inputCapabilities);
  const added: ComposerAttachment[] = [];
  for (const file of accepted) {
    try {
      added.push(await processAttachmentFile(file, options.maxImageBytes));
    } catch (failure) {
      const code = failure instanceof AgentAttachmentProcessingError ? failure.code : 'processing-failed';
      rejections.push({ code, name: file.name });
    }
  }
  const error = rejections.length > 0 ? new AgentAttachmentValidationError(attachmentRejectionMessage(rejections, text), rejections) : null;
  return { added, error };
}
