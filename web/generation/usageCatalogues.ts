// The model catalogues the usage statistics consult to tell a record's media
// type from its model id, in the order they are asked: image, video, music,
// speech, chat. A lookup answers only the entry the id names.
import { listImageModels, listMusicModels, listTtsModels, listVideoModels, type MediaModelDefinition } from '../catalogue';
import type { ModelCatalogue } from '../library';
import { findChatModel, listChatModels } from './chat/chatModelDefinitions';

const mediaCatalogue = (kind: ModelCatalogue['kind'], list: () => MediaModelDefinition[]): ModelCatalogue => ({
  kind,
  lookup: (id) => list().find((m) => m.id === id),
  entries: list,
});

export function usageModelCatalogues(): ModelCatalogue[] {
  return [
    mediaCatalogue('image', listImageModels),
    mediaCatalogue('video', listVideoModels),
    mediaCatalogue('music', listMusicModels),
    mediaCatalogue('tts', listTtsModels),
    // A chat model is named by its id or by the model it requests.
    { kind: 'chat', lookup: findChatModel, entries: listChatModels },
  ];
}
