// The provider "Zhipu AI".
import type { ProviderDefinition } from '../types';

export const provider: ProviderDefinition = { id: 'zhipu', name: 'Zhipu AI', label: '智谱 AI', accessSource: 'official', credentialStorage: 'system' };
