// The usage statistics' media types once the app has handed over the model
// catalogues: models the name patterns miss are found in their catalogue.
import { describe, expect, it } from 'vitest';

import { consumptionTypeDistribution, inferMediaTypeFromModel, type ConsumptionRecord } from '../library';
import { registerUsageCatalogues } from './usageCatalogues';

describe('the usage catalogues', () => {
  registerUsageCatalogues();

  it.each([
    ['volcengine/doubao-seedance-2-0-260128', 'video'],
    ['quorin/sd-2.0', 'video'],
  ])('infer %s as %s', (id, type) => expect(inferMediaTypeFromModel(id)).toBe(type));

  it('count the video records of those models as video', () => {
    const record = (modelId: string) => ({ modelId, cost: 1, costStatus: 'actual', timestamp: 0 }) as ConsumptionRecord;
    const distribution = consumptionTypeDistribution([record('volcengine/doubao-seedance-2-0-260128'), record('quorin/sd-2.0'), record('quorin/nano-banana-2')]);
    expect(distribution.map((d) => [d.type, d.count])).toEqual([
      ['video', 2],
      ['image', 1],
    ]);
  });
});
