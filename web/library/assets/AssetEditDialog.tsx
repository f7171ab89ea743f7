// Rename and re-categorise one asset.
import { Image as ImageIcon, Video } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { UiButton, UiInput, UiModal, cx } from '../../shell/ui';
import { toDisplayUrl } from '../media';
import { assetsGateway, type LibraryAsset } from './assetsGateway';
import { useMyAssetsStore } from './assetsStore';

export function CategoryChoice({ value, onChange }: { value: string; onChange: (id: string) => void }) {
  const categories = useMyAssetsStore((s) => s.categories);
  return (
    <div className="grid grid-cols-3 gap-2" data-testid="category-choice">
      {categories.map((c) => (
        <button
          key={c.id}
          type="button"
          onClick={() => onChange(c.id)}
          aria-pressed={value === c.id}
          className={cx(
            'truncate rounded-[var(--ui-radius-md)] border px-2 py-1.5 text-[length:var(--text-sm)]',
            value === c.id ? 'border-[var(--accent)] bg-[color-mix(in_srgb,var(--accent)_12%,transparent)] text-[var(--text)]' : 'border-[var(--border-soft)] text-[var(--text-secondary)]',
          )}
        >
          {c.name}
        </button>
      ))}
    </div>
  );
}

export function AssetEditDialog({ isOpen, onClose, asset }: { isOpen: boolean; onClose: () => void; asset: LibraryAsset }) {
  const { t } = useTranslation();
  const [name, setName] = useState(asset.name);
  const [categoryId, setCategoryId] = useState(asset.categoryId);
  const [saving, setSaving] = useState(false);
  const [picture, setPicture] = useState('');
  useEffect(() => {
    if (!isOpen) return;
    setName(asset.name);
    setCategoryId(asset.categoryId);
    let live = true;
    if (asset.fileUrl && asset.type !== 'video') void toDisplayUrl(asset.fileUrl).then((u) => live && setPicture(u), () => undefined);
    return () => {
      live = false;
    };
  }, [isOpen, asset]);
  const save = async () => {
    setSaving(true);
    try {
      await assetsGateway.updateAsset(asset.id, name.trim(), categoryId, asset.tags, asset.isFavorite);
      useMyAssetsStore.getState().updateAsset(asset.id, { name: name.trim(), categoryId });
      onClose();
    } catch (error) {
      console.error('Failed to update asset:', error);
    } finally {
      setSaving(false);
    }
  };
  return (
    <UiModal
      isOpen={isOpen}
      onClose={onClose}
      widthClassName="w-[400px]"
      title={t('myAssets.dialog.editAsset')}
      footer={
        <>
          <UiButton size="sm" onClick={onClose}>
            {t('myAssets.dialog.cancel')}
          </UiButton>
          <UiButton size="sm" variant="primary" disabled={!name.trim() || !categoryId || saving} onClick={() => void save()} data-testid="asset-edit-save">
            {saving ? t('common.saving') : t('myAssets.dialog.save')}
          </UiButton>
        </>
      }
    >
      <div className="space-y-3">
        <div className="flex items-center gap-3">
          <div className="flex h-16 w-16 items-center justify-center overflow-hidden rounded bg-[var(--surface-muted)]">
            {asset.type === 'video' ? <Video size={24} /> : picture ? <img src={picture} alt="" className="h-full w-full object-cover" /> : <ImageIcon size={24} />}
          </div>
          <span className="text-[length:var(--text-sm)] text-[var(--text-secondary)]">
            {t('myAssets.asset.type')}: {t(`myAssets.types.${asset.type}`)}
          </span>
        </div>
        <label className="block space-y-1 text-[length:var(--text-sm)]">
          <span>{t('myAssets.dialog.enterName')}</span>
          <UiInput value={name} onChange={(e) => setName(e.target.value)} placeholder={t('myAssets.dialog.enterName')} data-testid="asset-edit-name" />
        </label>
        <div className="space-y-1 text-[length:var(--text-sm)]">
          <span>{t('myAssets.dialog.selectCategory')}</span>
          <CategoryChoice value={categoryId} onChange={setCategoryId} />
        </div>
      </div>
    </UiModal>
  );
}
