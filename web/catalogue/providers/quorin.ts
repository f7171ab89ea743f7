// The provider "墨岫AI".
import type { ProviderDefinition } from '../types';

export const provider: ProviderDefinition = { id: 'quorin', name: '墨岫AI', label: '墨岫AI', accessSource: 'quorin', credentialStorage: 'browser' };
