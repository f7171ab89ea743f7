// The shape of a chat model definition, and the members every older platform
// chat model module shares.
import type { Pricing, ResolvedRequest } from '../../catalogue';

export type ChatApiFormat = 'openai' | 'anthropic' | 'gemini';

export interface ChatModelDefinition {
  id: string;
  displayName: string;
  description: string;
  providerId: string;
  mediaType: 'chat';
  apiFormat: ChatApiFormat;
  contextWindow: number;
  maxOutputTokens: number;
  supportsStreaming: true;
  supportsVision: boolean;
  inputCapabilities: string[];
  capabilities: string[];
  brand?: string;
  family?: string;
  reasoningEffort?: string;
  variantGroup?: string;
  variantOrder?: number;
  isDefaultVariant?: boolean;
  agentToolProtocol?: string;
  agentToolVerification?: string;
  eta: string;
  pricing?: Pricing;
  resolveRequest: () => ResolvedRequest;
}

/** The members every older platform chat model shares. */
export const legacyChatModel = (key: string, displayName: string, apiFormat: ChatApiFormat) =>
  ({ id: `quorin/${key}`, displayName, description: '', providerId: 'quorin', mediaType: 'chat', apiFormat, supportsStreaming: true }) as const;
