// What stands in a node's place when its card fails to draw: the node's title,
// why, and its text as written, which the user may edit here (that draws the
// card again) or delete with the node. Only that node is affected; the canvas
// and the other cards go on.
import { Handle, Position, type NodeProps } from '@xyflow/react';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { UiButton, type RenderFailure } from '../../shell/ui';
import { defaultNodeSize, getDefinition, nodeTitle, traitsOf } from '../model/catalogue';
import type { ZezazeNode } from '../model/types';
import { useZezazeStore } from '../store/zezazeStore';

export function CardRenderFailed({ id, type, width, height, failure }: NodeProps<ZezazeNode> & { failure: RenderFailure }) {
  const { t } = useTranslation();
  const data = useZezazeStore((s) => s.nodes.find((n) => n.id === id)?.data);
  const editable = traitsOf(type).editableText;
  const text = data && editable ? editable.read(data) : undefined;
  const [draft, setDraft] = useState<string | null>(null);
  const definition = getDefinition(type);
  const connectivity = definition?.connectivity;
  const size = defaultNodeSize(type);

  // A change of the node's data (an edit here, an undo, the agent) may draw the card again.
  const drawnWith = useRef(data);
  useEffect(() => {
    if (data !== drawnWith.current) failure.retry();
  }, [data, failure]);

  const save = () => {
    if (data && editable && draft !== null) useZezazeStore.getState().updateNodeData(id, editable.write(data, draft, Date.now()));
    setDraft(null);
  };

  return (
    <div className="zezaze-card" style={{ width: width ?? size.width, height: height ?? size.height }} data-testid="zezaze-node" data-node-type={type} data-card-form="failed">
      {connectivity?.targetHandle ? <Handle type="target" id="target" position={Position.Left} /> : null}
      <div className="zezaze-card__title">
        <span className="truncate">{data ? nodeTitle(type, data) : ''}</span>
      </div>
      <div className="flex min-h-0 flex-1 flex-col gap-2 px-2.5 pb-2.5 text-[length:var(--text-sm)]" data-testid="card-render-failed">
        <div className="font-semibold text-[var(--text)]">{t('zezaze.error.cardFailed')}</div>
        <div className="break-words text-[var(--text-muted)]">{failure.error.message}</div>
        {draft !== null ? (
          <textarea className="nodrag nowheel min-h-0 flex-1 resize-none rounded border border-[var(--border-soft)] bg-transparent p-1.5" value={draft} onChange={(event) => setDraft(event.target.value)} data-testid="card-failed-field" />
        ) : text !== undefined ? (
          <div className="nowheel min-h-0 flex-1 overflow-auto whitespace-pre-wrap break-words [overflow-wrap:anywhere]" data-testid="card-failed-text">
            {text}
          </div>
        ) : null}
        <div className="nodrag flex flex-wrap justify-end gap-1.5">
          {draft !== null ? (
            <>
              <UiButton size="sm" onClick={() => setDraft(null)}>
                {t('common.cancel')}
              </UiButton>
              <UiButton size="sm" variant="primary" onClick={save}>
                {t('common.save')}
              </UiButton>
            </>
          ) : (
            <>
              <UiButton size="sm" onClick={failure.retry}>
                {t('common.retry')}
              </UiButton>
              {text !== undefined ? (
                <UiButton size="sm" onClick={() => setDraft(text)}>
                  {t('common.edit')}
                </UiButton>
              ) : null}
              {definition?.capabilities.deletable !== false ? (
                <UiButton size="sm" onClick={() => useZezazeStore.getState().deleteNode(id)}>
                  {t('common.delete')}
                </UiButton>
              ) : null}
            </>
          )}
        </div>
      </div>
      {connectivity?.sourceHandle ? <Handle type="source" id="source" position={Position.Right} /> : null}
    </div>
  );
}
