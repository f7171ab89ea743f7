// Least form of the agent tools' generation model profiles and model capability
// archive until the agent tools land: one profile and one archive entry per
// registered image, video, music and speech model, read from the model lists.
import { listImageModels, listMusicModels, listTtsModels, listVideoModels, type MediaModelDefinition } from '../../generation';

export interface GenerationModelProfile {
  id: string;
  media: string;
  displayName: string;
  constraints: string[];
  draftFields: string[];
  recommendationEligible: boolean;
}

export interface ModelArchiveEntry {
  id: string;
  displayName: string;
  media: string;
  registered: true;
  recommendationEligible: boolean;
  verification: 'registered-runtime-guarded' | 'local-review-required';
  parameters: { name: string; required: boolean }[];
}

export interface ModelCapabilityArchive {
  version: string;
  refreshedAt: string;
  entries: ModelArchiveEntry[];
}

const mediaModels = (): MediaModelDefinition[] => [...listImageModels(), ...listVideoModels(), ...listMusicModels(), ...listTtsModels()];
const eligible = (model: MediaModelDefinition) => model.agentRecommendation?.status === 'verified';

export function generationModelProfiles(): GenerationModelProfile[] {
  return mediaModels().map((model) => ({
    id: model.id,
    media: model.mediaType,
    displayName: model.displayName,
    constraints: [model.description, model.eta ? `ETA ${model.eta}.` : ''].filter((text) => text.trim() !== ''),
    draftFields: ['prompt', ...(model.extraParamsSchema ?? []).map((p) => p.key)],
    recommendationEligible: eligible(model),
  }));
}

export function modelCapabilityArchive(): ModelCapabilityArchive {
  return {
    version: 'v1',
    refreshedAt: '2026-08-15',
    entries: mediaModels().map((model) => ({
      id: model.id,
      displayName: model.displayName,
      media: model.mediaType,
      registered: true,
      recommendationEligible: eligible(model),
      verification: eligible(model) ? 'registered-runtime-guarded' : 'local-review-required',
      parameters: (model.extraParamsSchema ?? []).map((p) => ({ name: p.key, required: false })),
    })),
  };
}
