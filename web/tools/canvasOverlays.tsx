// Stand-in for the save-to-asset dialog that the asset library places on the
// canvas until it lands: it keeps the name and the props the canvas passes.
import { useTranslation } from 'react-i18next';

import { UiButton, UiModal } from '../shell/ui';

export interface SaveToAssetRequest {
  nodeId: string;
  nodeType: string;
  nodeName: string;
  imageUrl?: string;
  videoUrl?: string;
  projectId: string | null;
  assetProvenance?: unknown;
}

/** The dialog that saves a node's media into the asset library; here it names what would be saved. */
export function SaveToAssetDialog({ request, onClose }: { request: SaveToAssetRequest | null; onClose: () => void }) {
  const { t } = useTranslation();
  return (
    <UiModal isOpen={!!request} onClose={onClose} title={t('nodeToolbar.saveToAsset')} footer={<UiButton size="sm" onClick={onClose}>{t('common.close')}</UiButton>}>
      <p className="truncate text-[var(--text-secondary)]" data-testid="save-to-asset-dialog">
        {request?.nodeName}
      </p>
    </UiModal>
  );
}
