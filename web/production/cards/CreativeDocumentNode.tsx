// The creative document card: the frame on the canvas (title, colour label,
// handles, size) around its face, the dialog it opens to read and edit the
// active revision (a draft is forked first when it is formal), browse and
// restore older revisions, approve and export an approved hand-off package,
// and the preview that turns a formal shot script into a storyboard workbench.
import { Handle, NodeResizer, Position } from '@xyflow/react';
import { memo, useState } from 'react';

import { colorLabels, useZezazeStore, type NodeCardProps } from '../../zezaze';
import { ColorLabelMenu, useNodeColorMenu } from '../../shell/ui';
import { DocumentCardFace } from './DocumentCardFace';
import { DocumentDialog } from './DocumentDialog';
import { EditableTitle } from './EditableTitle';
import { StoryboardPreviewDialog } from './StoryboardPreviewDialog';
import { useCreativeDocument } from './useCreativeDocument';
import { useHandoffExport } from './useHandoffExport';


export const documentCardSize = { minWidth: 300, minHeight: 220, maxWidth: 960, maxHeight: 960, defaultWidth: 360, defaultHeight: 300 };

export const CreativeDocumentNode = memo(function CreativeDocumentNode({ id, data, selected, width, height }: NodeCardProps<'creativeScriptNode'>) {
  const [open, setOpen] = useState(false);
  const [previewOpen, setPreviewOpen] = useState(false);
  const doc = data;
  const state = useCreativeDocument(id, doc);
  const { inView, title } = state;
  const handoff = useHandoffExport(id, title, inView, state.kind === 'handoff-package' && inView?.status === 'approved');
  const label = typeof data.colorLabel === 'string' ? colorLabels[data.colorLabel as keyof typeof colorLabels] : undefined;
  const colorMenu = useNodeColorMenu(
    () => useZezazeStore.getState().setSelectedNode(id),
    (colorLabel) => useZezazeStore.getState().updateNodeData(id, { colorLabel }),
  );
  const shownWidth = Math.max(documentCardSize.minWidth, Math.round(width ?? documentCardSize.defaultWidth));
  const shownHeight = Math.max(documentCardSize.minHeight, Math.round(height ?? documentCardSize.defaultHeight));
  return (
    <div
      className={`zezaze-note production-card${selected ? ' node-shadow-selected' : ''}`}
      style={{ width: shownWidth, height: shownHeight, borderColor: label?.hex }}
      data-testid="zezaze-node"
      data-node-type="creativeScriptNode"
      onClick={() => useZezazeStore.getState().setSelectedNode(id)}
      onDoubleClick={() => setOpen(true)}
      onContextMenu={colorMenu.open}
    >
      <NodeResizer isVisible={selected === true} minWidth={documentCardSize.minWidth} minHeight={documentCardSize.minHeight} maxWidth={documentCardSize.maxWidth} maxHeight={documentCardSize.maxHeight} />
      <Handle type="target" id="target" position={Position.Left} />
      <div className="zezaze-note__title">
        {label ? <span className="zezaze-card__label" style={{ background: label.hex }} /> : null}
        <EditableTitle value={title} onCommit={state.writeTitle} testId="document-title" />
      </div>
      {colorMenu.at ? (
        <ColorLabelMenu position={colorMenu.at} labels={colorLabels} current={typeof data.colorLabel === 'string' ? data.colorLabel : undefined} onChoose={colorMenu.choose} onClose={colorMenu.close} />
      ) : null}
      <DocumentCardFace doc={doc} state={state} />
      <Handle type="source" id="source" position={Position.Right} />
      {open && inView ? <DocumentDialog id={id} doc={doc} revision={inView} state={state} handoff={handoff} onClose={() => setOpen(false)} onPreview={() => setPreviewOpen(true)} /> : null}
      {previewOpen && inView ? (
        <StoryboardPreviewDialog
          documentNodeId={id}
          revision={inView}
          onClose={() => setPreviewOpen(false)}
          onCreated={() => {
            setPreviewOpen(false);
            setOpen(false);
          }}
        />
      ) : null}
    </div>
  );
});
