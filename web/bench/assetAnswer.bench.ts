// The page's part of the asset panel's load with 10,000 assets: the answer
// checked against its command's shape and mapped into the panel's records.
//   npx vitest bench --run bench/assetAnswer.bench.ts
import { bench, describe } from 'vitest';

import { toLibraryAsset } from '../library/assets/assetsGateway';
import { checkAnswer } from '../shell/host/answers';

const file = '/tmp/vz-bench/storage/images/a-picture-of-ordinary-length-2026-12-16.png';
const rows = Array.from({ length: 10_000 }, (_, i) => ({
  id: `asset-b${i}`,
  name: `Asset ${i}`,
  type: 'image',
  categoryId: 'prop',
  tagsJson: i % 10 === 0 ? '["scene","draft"]' : '[]',
  metadataJson: i % 10 === 0 ? '{"width":320,"height":240}' : '{}',
  fileUrl: file,
  previewUrl: null,
  thumbnailUrl: null,
  fileSize: 0,
  mimeType: 'image/png',
  createdAt: 1_765_000_000_000 - i,
  updatedAt: 1_765_000_000_000 - i,
  isFavorite: i % 7 === 0,
  usageCount: 0,
}));
const text = JSON.stringify(rows);

const parsed = JSON.parse(text) as typeof rows;

describe('list_assets answer, 10,000 rows', () => {
  bench('parse', () => {
    JSON.parse(text);
  });
  bench('check', () => {
    checkAnswer('list_assets', parsed);
  });
  bench('map', () => {
    parsed.map(toLibraryAsset);
  });
});
