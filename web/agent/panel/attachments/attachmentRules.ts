// What a message may carry: the fixed limits, a file's document sub-type, the
// model's input capabilities and the limit check, in the order the rejection
// codes are tried. Pure, so the whole order is tested as one table.

export const AgentAttachmentLimits = {
  totalCount: 6,
  imageCount: 4,
  documentCount: 3,
  imageOriginalBytes: 20 * 1024 * 1024,
  imageProcessedBytes: 3 * 1024 * 1024,
  documentBytes: 8 * 1024 * 1024,
  textDocumentBytes: 512 * 1024,
  totalOriginalBytes: 25 * 1024 * 1024,
} as const;

export type DocumentSubType = 'pdf' | 'word' | 'excel' | 'powerpoint' | 'text' | 'markdown' | 'csv';

export interface ComposerAttachment {
  previewUrl: string;
  source: string;
  attachmentType: 'image' | 'pdf' | 'document';
  fileName: string;
  documentSubType?: DocumentSubType;
  originalSizeBytes?: number;
  processedSizeBytes?: number;
  lastModified?: number;
}

export type AttachmentRejectionCode =
  | 'unsupported'
  | 'duplicate'
  | 'image-too-large'
  | 'text-too-large'
  | 'document-too-large'
  | 'total-count'
  | 'image-count'
  | 'document-count'
  | 'total-size'
  | 'processed-image-too-large'
  | 'processing-failed';

export interface AttachmentRejection {
  code: AttachmentRejectionCode;
  name: string;
}

/** The few facts of a picked file the rules look at. */
export interface PickedFile {
  name: string;
  type: string;
  size: number;
  lastModified?: number;
}

const byMediaType: Record<string, DocumentSubType> = {
  'application/pdf': 'pdf',
  'application/vnd.openxmlformats-officedocument.wordprocessingml.document': 'word',
  'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet': 'excel',
  'application/vnd.openxmlformats-officedocument.presentationml.presentation': 'powerpoint',
  'text/plain': 'text',
  'text/markdown': 'markdown',
  'text/csv': 'csv',
};

const byExtension: Record<string, DocumentSubType> = {
  pdf: 'pdf',
  docx: 'word',
  xlsx: 'excel',
  pptx: 'powerpoint',
  txt: 'text',
  md: 'markdown',
  markdown: 'markdown',
  csv: 'csv',
};

export const isImageFile = (file: Pick<PickedFile, 'type'>) => file.type.startsWith('image/');

export function documentSubTypeOf(file: Pick<PickedFile, 'name' | 'type'>): DocumentSubType | null {
  const fromType = byMediaType[file.type.toLowerCase()];
  if (fromType) return fromType;
  const dot = file.name.lastIndexOf('.');
  return dot >= 0 ? (byExtension[file.name.slice(dot + 1).toLowerCase()] ?? null) : null;
}

const isTextKind = (subType: DocumentSubType | null) => subType === 'text' || subType === 'markdown' || subType === 'csv';

const capabilityOf = (subType: DocumentSubType): string =>
  subType === 'pdf' ? 'pdf' : isTextKind(subType) ? 'text-document' : 'office-document';

export function modelTakesFile(file: Pick<PickedFile, 'name' | 'type'>, inputCapabilities: readonly string[]): boolean {
  if (isImageFile(file)) return inputCapabilities.includes('image');
  const subType = documentSubTypeOf(file);
  return subType !== null && inputCapabilities.includes(capabilityOf(subType));
}

/** The file input's accept list for the model's input capabilities. */
export function attachmentAccept(inputCapabilities: readonly string[]): string {
  const parts: [string, string][] = [
    ['image', 'image/*'],
    ['pdf', '.pdf'],
    ['text-document', '.txt,.md,.csv'],
    ['office-document', '.docx,.xlsx,.pptx'],
  ];
  return parts
    .filter(([capability]) => inputCapabilities.includes(capability))
    .map(([, accept]) => accept)
    .join(',');
}

/** Bytes a data URL carries: its base64 text after the first comma, less the padding. */
export function dataUrlDecodedBytes(dataUrl: string): number {
  const comma = dataUrl.indexOf(',');
  const payload = comma >= 0 ? dataUrl.slice(comma + 1) : dataUrl;
  const padding = payload.endsWith('==') ? 2 : payload.endsWith('=') ? 1 : 0;
  return Math.max(0, Math.floor((payload.length * 3) / 4) - padding);
}

interface Identity {
  name: string;
  size: number;
  lastModified: number;
}

const identityOf = (name: string | undefined, size: number | undefined, lastModified: number | undefined): Identity | null =>
  name === undefined || size === undefined || lastModified === undefined || !Number.isFinite(size) || !Number.isFinite(lastModified)
    ? null
    : { name: name.trim().toLowerCase(), size, lastModified };

const sameIdentity = (a: Identity, b: Identity) => a.name === b.name && a.size === b.size && a.lastModified === b.lastModified;

/**
 * Splits a selection into the files that may be processed and the rejected ones, against the
 * current attachments. The first failing rule rejects a file; an accepted file counts for the next.
 */
export function checkAttachmentSelection<F extends PickedFile>(
  current: readonly ComposerAttachment[],
  files: readonly F[],
  inputCapabilities: readonly string[],
  limits = AgentAttachmentLimits,
): { accepted: F[]; rejections: AttachmentRejection[] } {
  const accepted: F[] = [];
  const rejections: AttachmentRejection[] = [];
  let total = current.length;
  let images = current.filter((a) => a.attachmentType === 'image').length;
  let documents = total - images;
  let totalBytes = current.reduce((sum, a) => sum + (a.originalSizeBytes ?? dataUrlDecodedBytes(a.source)), 0);
  const seen = current.map((a) => identityOf(a.fileName, a.originalSizeBytes, a.lastModified)).filter((i): i is Identity => i !== null);

  for (const file of files) {
    const reject = (code: AttachmentRejectionCode) => rejections.push({ code, name: file.name });
    if (!modelTakesFile(file, inputCapabilities)) {
      reject('unsupported');
      continue;
    }
    const image = isImageFile(file);
    const subType = image ? null : documentSubTypeOf(file);
    const identity = identityOf(file.name, file.size, file.lastModified);
    const rules: [AttachmentRejectionCode, boolean][] = [
      ['duplicate', identity !== null && seen.some((s) => sameIdentity(s, identity))],
      ['image-too-large', image && file.size > limits.imageOriginalBytes],
      ['text-too-large', isTextKind(subType) && file.size > limits.textDocumentBytes],
      ['document-too-large', !image && file.size > limits.documentBytes],
      ['total-count', total >= limits.totalCount],
      ['image-count', image && images >= limits.imageCount],
      ['document-count', !image && documents >= limits.documentCount],
      ['total-size', totalBytes + file.size > limits.totalOriginalBytes],
    ];
    const code = rules.find(([, fails]) => fails)?.[0];
    if (code) {
      reject(code);
      continue;
    }
    accepted.push(file);
    if (identity) seen.push(identity);
    total += 1;
    if (image) images += 1;
    else documents += 1;
    totalBytes += file.size;
  }
  return { accepted, rejections };
}
