// The media model catalogue's public face: the providers and models, their
// lookups and defaults, and the definition types. The provider and model
// modules it collects import nothing but this folder.
export * from './modelCatalog';
export type * from './types';
export { perTokenPricing } from './shared';
export { videoCapabilities } from './videoShared';
