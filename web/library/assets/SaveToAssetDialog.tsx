// Saves a canvas node's image or video, or a history entry's file, into the
// library with a name and a category; the metadata records where it came from.
import { Image as ImageIcon, Video } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { UiButton, UiInput, UiModal } from '../../shell/ui';
import { isAssetReference, readFileAsBlobUrl, resolveToLocalPath, toDisplayUrl } from '../media';
import { CategoryChoice } from './AssetEditDialog';
import { assetsGateway } from './assetsGateway';
import { useMyAssetsStore } from './assetsStore';

export interface SaveToAssetDialogProps {
  isOpen: boolean;
  onClose: () => void;
  nodeId: string;
  nodeType?: string;
  imageUrl?: string;
  videoUrl?: string;
  nodeName?: string;
  projectId?: string | null;
  assetProvenance?: unknown;
}

/** The library asset a save creates, before it is sent. */
export async function saveToAssetFields(p: Pick<SaveToAssetDialogProps, 'nodeId' | 'imageUrl' | 'videoUrl' | 'projectId' | 'assetProvenance'>, name: string, categoryId: string) {
  const type = p.videoUrl ? 'video' : 'image';
  let source = p.videoUrl || p.imageUrl || '';
  const mediaAssetId = isAssetReference(source) ? source.slice('asset:'.length).trim() || undefined : undefined;
  if (source && type === 'image' && !isAssetReference(source)) {
    try {
      source = await resolveToLocalPath(source);
    } catch (error) {
      console.warn('Failed to resolve file URL, using original:', error);
    }
  }
  const thumbnailUrl = source ? await toDisplayUrl(source).catch(() => source) : '';
  const metadata = {
    sourceType: 'zezaze-export',
    ...(mediaAssetId ? { mediaAssetId } : {}),
    sourceNodeId: p.nodeId,
    sourceProjectId: p.projectId ?? '',
    ...(p.assetProvenance ? { assetProvenance: p.assetProvenance } : {}),
  };
  return {
    name: name.trim(),
    type,
    categoryId,
    tags: [],
    metadataJson: JSON.stringify(metadata),
    fileUrl: source,
    previewUrl: source,
    thumbnailUrl,
    fileSize: 0,
    mimeType: type === 'video' ? 'video/mp4' : 'image/png',
  };
}

export function SaveToAssetDialog(props: SaveToAssetDialogProps) {
  const { isOpen, onClose, imageUrl, videoUrl, nodeName } = props;
  const { t } = useTranslation();
  const [name, setName] = useState('');
  const [categoryId, setCategoryId] = useState('');
  const [saving, setSaving] = useState(false);
  const [preview, setPreview] = useState('');
  const objectUrl = useRef<string | null>(null);

  useEffect(() => {
    if (!isOpen) return;
    let live = true;
    const timer = setTimeout(() => {
      const store = useMyAssetsStore.getState();
      if (store.categories.length === 0) {
        store.setIsLoading(true);
        void assetsGateway
          .listCategories()
          .then((categories) => {
            useMyAssetsStore.getState().setCategories(categories);
            if (live) setCategoryId((chosen) => chosen || (categories.find((c) => c.isBuiltIn)?.id ?? ''));
          })
          .catch((error) => console.error('Failed to load categories:', error))
          .finally(() => useMyAssetsStore.getState().setIsLoading(false));
      }
      setName(nodeName ?? '');
      const firstBuiltIn = store.categories.find((c) => c.isBuiltIn);
      if (firstBuiltIn) setCategoryId(firstBuiltIn.id);
      if (imageUrl) {
        void resolveToLocalPath(imageUrl)
          .catch(() => imageUrl)
          .then((path) => readFileAsBlobUrl(path, 'image/png'))
          .then((url) => {
            if (!live) return URL.revokeObjectURL(url);
            if (objectUrl.current) URL.revokeObjectURL(objectUrl.current);
            objectUrl.current = url;
            setPreview(url);
          })
          .catch((error) => console.warn('Failed to resolve preview URL:', error));
      } else setPreview('');
    }, 0);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [isOpen, imageUrl, nodeName]);
  useEffect(
    () => () => {
      if (objectUrl.current) URL.revokeObjectURL(objectUrl.current);
    },
    [],
  );

  const save = async () => {
    setSaving(true);
    try {
      const asset = await assetsGateway.createAsset(await saveToAssetFields(props, name, categoryId));
      useMyAssetsStore.getState().addAsset(asset);
      useMyAssetsStore.getState().setAssets(await assetsGateway.listAssets({ sortBy: 'createdAt', sortOrder: 'desc' }));
      onClose();
    } catch (error) {
      console.error('Failed to save asset:', error);
    } finally {
      setSaving(false);
    }
  };
  return (
    <UiModal
      isOpen={isOpen}
      onClose={onClose}
      widthClassName="w-[400px]"
      title={t('myAssets.dialog.saveToAsset')}
      footer={
        <>
          <UiButton size="sm" onClick={onClose}>
            {t('myAssets.dialog.cancel')}
          </UiButton>
          <UiButton size="sm" variant="primary" disabled={!name.trim() || !categoryId || saving} onClick={() => void save()} data-testid="save-to-asset-save">
            {saving ? t('common.saving') : t('myAssets.dialog.save')}
          </UiButton>
        </>
      }
    >
      <div className="space-y-3 text-[length:var(--text-sm)]" data-testid="save-to-asset-dialog">
        <div className="flex items-center gap-3">
          <div className="flex h-16 w-16 items-center justify-center overflow-hidden rounded bg-[var(--surface-muted)]">
            {videoUrl ? <Video size={24} /> : preview ? <img src={preview} alt="Preview" className="h-full w-full object-cover" /> : <ImageIcon size={24} />}
          </div>
          <div>
            <div>
              {t('myAssets.asset.type')}: {t(videoUrl ? 'myAssets.types.video' : 'myAssets.types.image')}
            </div>
            <div className="text-[var(--text-muted)]">{t('myAssets.dialog.enterName')}</div>
          </div>
        </div>
        <label className="block space-y-1">
          <span>{t('myAssets.dialog.enterName')}</span>
          <UiInput value={name} placeholder={t('myAssets.dialog.enterName')} onChange={(e) => setName(e.target.value)} data-testid="save-to-asset-name" />
        </label>
        <div className="space-y-1">
          <span>{t('myAssets.dialog.selectCategory')}</span>
          <CategoryChoice value={categoryId} onChange={setCategoryId} />
        </div>
      </div>
    </UiModal>
  );
}
