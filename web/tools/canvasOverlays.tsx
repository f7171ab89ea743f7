// Stand-ins for the overlays other features place on the canvas until they
// land: the media tools (tool list per node, tool dialog host, 3D director
// editor) and the save-to-asset dialog. Each keeps the name and the props the
// canvas passes; the features replace the bodies.
import { useTranslation } from 'react-i18next';

import type { ZezazeNode } from '../zezaze';
import { UiButton, UiModal } from '../shell/ui';

export interface MediaTool {
  type: string;
  icon: string;
  label: string;
}

/** The media tools that support a node; none until the media tools land. */
export function toolsForNode(_node: ZezazeNode): MediaTool[] {
  return [];
}

/** Shows the canvas store's tool dialog; here only its name, and a way to close it. */
export function ToolDialogHost({ dialog, onClose }: { dialog: { nodeId: string; toolType: string } | null; onClose: () => void }) {
  const { t } = useTranslation();
  return (
    <UiModal isOpen={!!dialog} onClose={onClose} title={dialog?.toolType} footer={<UiButton size="sm" onClick={onClose}>{t('common.close')}</UiButton>}>
      <div data-testid="tool-dialog" data-tool-type={dialog?.toolType} />
    </UiModal>
  );
}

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
