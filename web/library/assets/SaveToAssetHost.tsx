// The save-to-library dialog over the canvas, opened by the canvas bus: the
// media of the given node, else the selected one's.
import { useEffect, useState } from 'react';

import { nodeTitle, useProjectStore, useZezazeStore, zezazeEventBus } from '../../zezaze';
import { SaveToAssetDialog, type SaveToAssetDialogProps } from './SaveToAssetDialog';

type SaveToAssetRequest = Omit<SaveToAssetDialogProps, 'isOpen' | 'onClose'>;

const text = (v: unknown) => (typeof v === 'string' && v ? v : undefined);

export function SaveToAssetHost() {
  const [request, setRequest] = useState<SaveToAssetRequest | null>(null);
  useEffect(
    () =>
      zezazeEventBus.subscribe('save-to-asset', (p) => {
        const s = useZezazeStore.getState();
        const node = s.nodes.find((n) => n.id === (p.nodeId ?? s.selectedNodeId));
        if (!node) return;
        setRequest({
          nodeId: node.id,
          nodeType: node.type ?? '',
          nodeName: nodeTitle(node.type ?? '', node.data),
          imageUrl: p.imageUrl ?? text(node.data.imageUrl) ?? text(node.data.previewImageUrl),
          videoUrl: p.videoUrl ?? text(node.data.videoUrl),
          assetProvenance: node.data.assetProvenance,
          projectId: useProjectStore.getState().currentProjectId,
        });
      }),
    [],
  );
  return request ? <SaveToAssetDialog isOpen onClose={() => setRequest(null)} {...request} /> : null;
}
