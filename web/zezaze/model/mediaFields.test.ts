// The one walk over a node's asset references.
import { expect, it } from 'vitest';

import { collectAssetIds } from './mediaFields';

it('reads the media keys, the audio list, the frames, the revisions and the production references', () => {
  const ids = new Set<string>();
  collectAssetIds(
    {
      imageUrl: 'asset:a',
      lastFrameImageUrl: 'asset:b',
      audioUrls: ['asset:c', 'blob:x'],
      frames: [{ thumbnailUrl: 'asset:d' }, 'not a frame'],
      revisions: [{ shots: [{ reference: { nodeId: 'n1', assetId: ' e ' } }] }],
      agentProductionReferences: { cast: [{ nodeId: 'n2', assetId: 'f' }, { nodeId: 'n3', assetId: '  ' }] },
      prompt: 'asset:not-media',
    },
    ids,
  );
  collectAssetIds('not a record', ids);
  expect([...ids].sort()).toEqual(['a', 'b', 'c', 'd', 'e', 'f']);
});
