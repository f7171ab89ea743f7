// The provider "Volcengine Ark".
import type { ProviderDefinition } from '../types';

export const provider: ProviderDefinition = { id: 'volcengine', name: 'Volcengine Ark', label: '火山方舟', accessSource: 'official', credentialStorage: 'system' };
