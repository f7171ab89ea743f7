// The provider "Alibaba Cloud Model Studio".
import type { ProviderDefinition } from '../types';

export const provider: ProviderDefinition = { id: 'dashscope', name: 'Alibaba Cloud Model Studio', label: '阿里云百炼', accessSource: 'official', credentialStorage: 'system' };
