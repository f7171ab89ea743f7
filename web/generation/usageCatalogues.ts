// The model catalogues the usage statistics consult to tell a record's media
// type from its model id, in the order they are asked: image, video, music,
// speech, chat. A lookup answers only the entry the id names.
import { listImageModels, listMusicModels, listTtsModels, listVideoModels, type MediaModelDefinition } from './catalogue';
import { findChatModel, listChatModels } from './chat/chatModelDefinitions';

export interface UsageModelCatalogue {
  kind: 'image' | 'video' | 'music' | 'tts' | 'chat';
  lookup: (id: string) => { id: string } | undefined;
  entries: () => readonly { id: string; displayName?: string }[];
}

const mediaCatalogue = (kind: UsageModelCatalogue['kind'], list: () => MediaModelDefinition[]): UsageModelCatalogue => ({
  kind,
  lookup: (id) => list().find((m) => m.id === id),
  entries: list,
});

export function usageModelCatalogues(): UsageModelCatalogue[] {
  return [
    mediaCatalogue('image', listImageModels),
    mediaCatalogue('video', listVideoModels),
    mediaCatalogue('music', listMusicModels),
    mediaCatalogue('tts', listTtsModels),
    // A chat model is named by its id or by the model it requests.
    { kind: 'chat', lookup: findChatModel, entries: listChatModels },
  ];
}
