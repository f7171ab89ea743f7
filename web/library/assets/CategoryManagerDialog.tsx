// The custom categories: create, edit, reorder by dragging, delete after
// moving their assets to the default category. Fixed Chinese texts except the
// delete confirmation.
import { Box, Folder, GripVertical, Layers, Mountain, Package, Palette, Sparkles, Star, Tag, User } from 'lucide-react';
import { useEffect, useState, type DragEvent } from 'react';
import { useTranslation } from 'react-i18next';

import { ConfirmDialog, UiButton, UiCutText, UiInput, UiModal, cx } from '../../shell/ui';
import { categoryTexts } from '../fixedTexts';
import { assetsGateway, builtInAssetCategories, defaultCategoryName, isBuiltInCategory, type AssetCategory } from './assetsGateway';
import { useMyAssetsStore } from './assetsStore';

export const categoryIconChoices = [
  { name: 'user', label: categoryTexts.iconLabels.user, icon: User },
  { name: 'mountain', label: categoryTexts.iconLabels.mountain, icon: Mountain },
  { name: 'package', label: categoryTexts.iconLabels.package, icon: Package },
  { name: 'star', label: categoryTexts.iconLabels.star, icon: Star },
  { name: 'layers', label: categoryTexts.iconLabels.layers, icon: Layers },
  { name: 'palette', label: categoryTexts.iconLabels.palette, icon: Palette },
  { name: 'box', label: categoryTexts.iconLabels.box, icon: Box },
  { name: 'sparkles', label: categoryTexts.iconLabels.sparkles, icon: Sparkles },
  { name: 'folder', label: categoryTexts.iconLabels.folder, icon: Folder },
  { name: 'tag', label: categoryTexts.iconLabels.tag, icon: Tag },
] as const;
export const categoryColorChoices = ['#FF6B6B', '#4ECDC4', '#45B7D1', '#96CEB4', '#FFEAA7', '#DDA0DD', '#F7DC6F', '#BB8FCE', '#85C1E9', '#FFE49F'];

const ManagerIcon = ({ icon, color }: { icon: string; color: string }) => {
  const Icon = categoryIconChoices.find((c) => c.name === icon)?.icon ?? Package;
  return <Icon size={16} color={color} />;
};

export interface CategoryForm {
  name: string;
  icon: string;
  color: string;
  description: string;
}
const newCategoryForm: CategoryForm = { name: '', icon: 'package', color: '#4ECDC4', description: '' };

export interface DropTarget {
  id: string;
  position: 'before' | 'after';
}

/** The custom list with the dragged category moved to the target's side; null when nothing moves. */
export function reorderCustom(custom: readonly AssetCategory[], draggedId: string, target: DropTarget): AssetCategory[] | null {
  const from = custom.findIndex((c) => c.id === draggedId);
  const to = custom.findIndex((c) => c.id === target.id);
  if (from < 0 || to < 0) return null;
  let insertAt = to + (target.position === 'after' ? 1 : 0);
  if (from < insertAt) insertAt -= 1;
  const list = custom.slice();
  const [dragged] = list.splice(from, 1);
  list.splice(insertAt, 0, dragged!);
  return list;
}

/** The full order the host receives: default entry, other built-ins in their order, then the customs. */
export function categoryOrder(categories: readonly AssetCategory[], custom: readonly AssetCategory[]): string[] {
  const loadedDefault = categories.find((c) => c.name === defaultCategoryName);
  const others = builtInAssetCategories
    .slice(1)
    .map((b) => categories.find((c) => c.name === b.name))
    .filter((c): c is AssetCategory => !!c);
  return [(loadedDefault ?? builtInAssetCategories[0]!).id, ...others.map((c) => c.id), ...custom.map((c) => c.id)];
}

/** Deletes a category after moving its loaded assets to the loaded 默认 category (created when missing). */
export async function deleteCategoryWithAssets(category: AssetCategory): Promise<void> {
  const store = useMyAssetsStore.getState;
  const count = store().getAssetCountByCategory(category.id);
  let target = store().categories.find((c) => c.name === defaultCategoryName);
  if (!target) {
    const d = builtInAssetCategories[0]!;
    target = await assetsGateway.createCategory({ name: d.name, icon: d.icon, color: d.color, description: d.description ?? '' });
    store().addCategory(target);
  }
  if (count > 0) {
    const moving = store().assets.filter((a) => a.categoryId === category.id);
    for (const asset of moving) await assetsGateway.updateAsset(asset.id, asset.name, target.id, asset.tags, asset.isFavorite);
    for (const asset of moving) store().moveAsset(asset.id, target.id);
  }
  await assetsGateway.deleteCategory(category.id);
  store().deleteCategory(category.id);
}

export function CategoryEditorDialog({
  isOpen,
  onClose,
  editingCategory,
  onSave,
}: {
  isOpen: boolean;
  onClose: () => void;
  editingCategory: AssetCategory | null;
  onSave: (form: CategoryForm) => Promise<void>;
}) {
  const [form, setForm] = useState<CategoryForm>(newCategoryForm);
  const [saving, setSaving] = useState(false);
  useEffect(() => {
    if (!isOpen) return;
    setForm(
      editingCategory
        ? { name: editingCategory.name, icon: editingCategory.icon, color: editingCategory.color, description: editingCategory.description ?? '' }
        : newCategoryForm,
    );
  }, [isOpen, editingCategory]);
  const save = async () => {
    setSaving(true);
    try {
      await onSave(form);
      onClose();
    } catch (error) {
      console.error('Failed to save category:', error);
    } finally {
      setSaving(false);
    }
  };
  return (
    <UiModal
      isOpen={isOpen}
      onClose={onClose}
      widthClassName="w-[440px]"
      title={editingCategory ? categoryTexts.editTitle : categoryTexts.createTitle}
      footer={
        <>
          <UiButton size="sm" onClick={onClose}>
            {categoryTexts.cancel}
          </UiButton>
          <UiButton size="sm" variant="primary" disabled={!form.name.trim() || saving} onClick={() => void save()} data-testid="category-editor-save">
            {saving ? categoryTexts.saving : categoryTexts.save}
          </UiButton>
        </>
      }
    >
      <div className="space-y-3 text-[length:var(--text-sm)]">
        <label className="block space-y-1">
          <span>{categoryTexts.name}</span>
          <UiInput value={form.name} placeholder={categoryTexts.namePlaceholder} onChange={(e) => setForm({ ...form, name: e.target.value })} data-testid="category-editor-name" />
        </label>
        <div className="space-y-1">
          <span>{categoryTexts.icon}</span>
          <div className="flex flex-wrap gap-1">
            {categoryIconChoices.map(({ name, label, icon: Icon }) => (
              <button
                key={name}
                type="button"
                title={label}
                aria-pressed={form.icon === name}
                onClick={() => setForm({ ...form, icon: name })}
                className={cx('rounded p-1.5', form.icon === name ? 'bg-[var(--surface-hover)] ring-1 ring-[var(--accent)]' : 'hover:bg-[var(--surface-hover)]')}
              >
                <Icon size={16} color={form.icon === name ? form.color : undefined} />
              </button>
            ))}
          </div>
        </div>
        <div className="space-y-1">
          <span>{categoryTexts.color}</span>
          <div className="flex flex-wrap gap-2">
            {categoryColorChoices.map((color) => (
              <button
                key={color}
                type="button"
                aria-label={color}
                aria-pressed={form.color === color}
                onClick={() => setForm({ ...form, color })}
                className={cx('h-6 w-6 rounded-full', form.color === color && 'scale-110 ring-2 ring-[var(--accent)] ring-offset-1')}
                style={{ background: color }}
              />
            ))}
          </div>
        </div>
        <label className="block space-y-1">
          <span>{categoryTexts.description}</span>
          <UiInput value={form.description} placeholder={categoryTexts.descriptionPlaceholder} onChange={(e) => setForm({ ...form, description: e.target.value })} />
        </label>
        <div className="space-y-1">
          <span>{categoryTexts.preview}</span>
          <div className="flex items-center gap-2">
            <ManagerIcon icon={form.icon} color={form.color} />
            <span>{form.name || categoryTexts.previewName}</span>
          </div>
        </div>
      </div>
    </UiModal>
  );
}

export function CategoryManagerDialog({ isOpen, onClose }: { isOpen: boolean; onClose: () => void }) {
  const { t } = useTranslation();
  const categories = useMyAssetsStore((s) => s.categories);
  const custom = categories.filter((c) => !isBuiltInCategory(c));
  const [editing, setEditing] = useState<AssetCategory | null>(null);
  const [editorOpen, setEditorOpen] = useState(false);
  const [dragged, setDragged] = useState<string | null>(null);
  const [target, setTarget] = useState<DropTarget | null>(null);
  const [pending, setPending] = useState<{ category: AssetCategory; count: number } | null>(null);
  const [deleting, setDeleting] = useState(false);

  const onDragOver = (event: DragEvent, category: AssetCategory) => {
    event.preventDefault();
    if (!dragged || dragged === category.id) return;
    const box = event.currentTarget.getBoundingClientRect();
    setTarget({ id: category.id, position: event.clientY < box.top + box.height / 2 ? 'before' : 'after' });
  };
  const onDrop = async (event: DragEvent) => {
    event.preventDefault();
    const moved = dragged && target ? reorderCustom(custom, dragged, target) : null;
    setDragged(null);
    setTarget(null);
    if (!moved) return;
    const order = categoryOrder(categories, moved);
    useMyAssetsStore.getState().reorderCategories(order);
    try {
      await assetsGateway.reorderCategories(order);
    } catch (error) {
      console.error('Failed to reorder categories:', error);
      useMyAssetsStore.getState().setCategories(await assetsGateway.listCategories().catch(() => categories));
    }
  };
  const confirmDelete = async () => {
    if (!pending) return;
    setDeleting(true);
    try {
      await deleteCategoryWithAssets(pending.category);
    } catch (error) {
      console.error('Failed to delete category:', error);
    } finally {
      setDeleting(false);
      setPending(null);
    }
  };
  const onSave = async (form: CategoryForm) => {
    const name = form.name.trim();
    if (editing) {
      await assetsGateway.updateCategory({ id: editing.id, name, icon: form.icon, color: form.color, description: form.description, sortOrder: editing.sortOrder });
      useMyAssetsStore.getState().updateCategory(editing.id, { name, icon: form.icon, color: form.color, description: form.description });
    } else {
      useMyAssetsStore.getState().addCategory(await assetsGateway.createCategory({ name, icon: form.icon, color: form.color, description: form.description }));
    }
  };
  if (!isOpen) return null;
  return (
    <UiModal isOpen={isOpen} onClose={onClose} widthClassName="w-[min(92vw,672px)]" title={categoryTexts.managerTitle}>
      <div className="max-h-[70vh] space-y-2 overflow-y-auto ui-scrollbar" data-testid="category-manager">
        <div className="flex items-center justify-between">
          <span className="font-medium">{categoryTexts.customSection}</span>
          <UiButton size="sm" onClick={() => (setEditing(null), setEditorOpen(true))} data-testid="category-new">
            {categoryTexts.create}
          </UiButton>
        </div>
        {custom.length === 0 ? (
          <div className="py-6 text-center text-[var(--text-muted)]">{categoryTexts.none}</div>
        ) : (
          custom.map((c) => (
            <div
              key={c.id}
              draggable
              onDragStart={() => setDragged(c.id)}
              onDragEnd={() => (setDragged(null), setTarget(null))}
              onDragOver={(e) => onDragOver(e, c)}
              onDrop={(e) => void onDrop(e)}
              data-testid="category-row"
              className={cx('relative flex items-center gap-2 rounded border border-[var(--border-soft)] px-2 py-2', target?.id === c.id && 'bg-[var(--surface-hover)]')}
            >
              {target?.id === c.id && <div className={cx('absolute left-0 right-0 h-1 bg-[var(--accent)]', target.position === 'before' ? 'top-0' : 'bottom-0')} />}
              <GripVertical size={14} className="cursor-grab text-[var(--text-muted)]" />
              <ManagerIcon icon={c.icon} color={c.color} />
              <div className="min-w-0 flex-1">
                <UiCutText as="div" text={c.name} />
                {c.description && <UiCutText as="div" text={c.description} className="text-[length:var(--text-xs)] text-[var(--text-muted)]" />}
              </div>
              <UiButton size="sm" title={categoryTexts.edit} onClick={() => (setEditing(c), setEditorOpen(true))}>
                {categoryTexts.edit}
              </UiButton>
              <UiButton
                size="sm"
                title={categoryTexts.delete}
                data-testid="category-delete"
                onClick={() => setPending({ category: c, count: useMyAssetsStore.getState().getAssetCountByCategory(c.id) })}
              >
                {categoryTexts.delete}
              </UiButton>
            </div>
          ))
        )}
      </div>
      <CategoryEditorDialog isOpen={editorOpen} onClose={() => setEditorOpen(false)} editingCategory={editing} onSave={onSave} />
      <ConfirmDialog
        isOpen={pending !== null}
        onClose={() => setPending(null)}
        onConfirm={confirmDelete}
        isLoading={deleting}
        title={t('myAssets.categoryManage.deleteCategory')}
        message={
          pending && pending.count > 0
            ? t('myAssets.categoryManage.deleteWithAssetsMessage', { count: pending.count })
            : t('myAssets.categoryManage.deleteConfirmMessage')
        }
        confirmText={t('myAssets.contextMenu.delete')}
        cancelText={t('common.close')}
      />
    </UiModal>
  );
}
