// Library records as the host answers them, each with its own id.
let seq = 0;
export function assetRecord(patch: Record<string, unknown> = {}) {
  seq += 1;
  return {
    id: `asset-${seq}`,
    name: `a${seq}`,
    type: 'image',
    categoryId: 'prop',
    tagsJson: '[]',
    metadataJson: '{}',
    fileUrl: `asset:${seq}`,
    previewUrl: null,
    thumbnailUrl: null,
    fileSize: 0,
    mimeType: 'image/png',
    createdAt: seq,
    updatedAt: seq,
    isFavorite: false,
    usageCount: 0,
    ...patch,
  };
}

export function generationRecord(patch: Record<string, unknown> = {}) {
  seq += 1;
  return {
    id: `gh-${seq}`,
    mediaType: 'image',
    filePath: `images/${seq}.png`,
    previewPath: null,
    thumbnailPath: null,
    fileSize: 0,
    mimeType: 'image/png',
    width: null,
    height: null,
    durationSeconds: null,
    generationModel: 'm1',
    generationProvider: 'p',
    generationPrompt: '',
    generationParamsJson: '{}',
    generationCost: 0,
    generationCostStatus: 'actual',
    generationDurationMs: 0,
    sourceProjectId: null,
    sourceProjectName: null,
    sourceNodeId: null,
    assetId: null,
    storageRoot: '/root',
    isFavorite: false,
    isBroken: false,
    deletedAt: null,
    createdAt: 1_000,
    ...patch,
  };
}
