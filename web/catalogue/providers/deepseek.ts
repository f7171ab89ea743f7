// The provider "DeepSeek".
import type { ProviderDefinition } from '../types';

export const provider: ProviderDefinition = { id: 'deepseek', name: 'DeepSeek', label: 'DeepSeek', accessSource: 'official', credentialStorage: 'system' };
