// The provider "Kling AI".
import type { ProviderDefinition } from '../types';

export const provider: ProviderDefinition = { id: 'kling', name: 'Kling AI', label: '可灵 AI', accessSource: 'official', credentialStorage: 'system' };
