// The two buttons a text node carries, "Library" and "Presets", each toggling
// its panel (one open panel per page). A panel's text goes into the node in the
// chosen way; the domain is that of the generation node the text node feeds.
import { BookOpen, Bookmark } from 'lucide-react';
import { useRef } from 'react';
import { useTranslation } from 'react-i18next';

import { cx } from '../../shell/ui';
import { outgoingEdges } from '../inputCollector';
import { combinePromptText, type InjectMode } from '../frame/promptText';
import { LibraryPanel } from './LibraryPanel';
import { InlinePopover } from './popover';
import { PresetPanel } from './PresetPanel';
import { usePromptBuilderStore, type PromptDomain } from './promptBuilderStore';
import './promptBuilder.css';
import { useZezazeStore } from '../../zezaze';

const domainOfType: Record<string, PromptDomain> = {
  imageNode: 'image',
  storyboardGenNode: 'image',
  videoGenNode: 'video',
  musicGenNode: 'audio',
  ttsGenNode: 'audio',
};

interface EdgeLike {
  source: string;
  target: string;
  data?: { inputSlot?: unknown; relations?: readonly { role?: string }[] } | null;
}

const isSlotEdge = (edge: EdgeLike) => !!edge.data?.inputSlot || !!edge.data?.relations?.some((r) => r.role === 'generation-text-slot');

/** The domain of the first generation node the text node feeds through a slot edge; image otherwise. */
export function promptHostDomain(nodeId: string, nodes: readonly { id: string; type?: string }[], edges: readonly EdgeLike[]): PromptDomain {
  for (const edge of outgoingEdges(edges, nodeId)) {
    if (!isSlotEdge(edge)) continue;
    const domain = domainOfType[nodes.find((n) => n.id === edge.target)?.type ?? ''];
    if (domain) return domain;
  }
  return 'image';
}

export interface PromptLibraryPickerProps {
  nodeId: string;
  text: string;
  onTextChange: (text: string) => void;
}

export function PromptLibraryPicker({ nodeId, text, onTextChange }: PromptLibraryPickerProps) {
  const { t } = useTranslation();
  const domain = useZezazeStore((s) => promptHostDomain(nodeId, s.nodes, s.edges));
  const open = usePromptBuilderStore((s) => (s.activeInlinePopover?.id.startsWith(`${nodeId}:`) ? s.activeInlinePopover.kind : null));
  const buttons = useRef<HTMLDivElement>(null);
  const store = usePromptBuilderStore.getState;
  const toggle = (kind: 'library' | 'preset') => {
    if (open === kind) return store().closeInlinePopover();
    if (kind === 'library') store().setActiveDomain(domain);
    store().openInlinePopover({ id: `${nodeId}:${kind}`, kind });
  };
  const close = () => store().closeInlinePopover(`${nodeId}:${open}`);
  const inject = (given: string, mode: InjectMode) => {
    onTextChange(combinePromptText(text, given, mode));
    close();
  };
  return (
    <div className="vz-pb-buttons nodrag" ref={buttons}>
      <button type="button" className={cx('vz-pb-button', open === 'library' && 'is-active')} data-testid="prompt-library-button" onClick={(e) => (e.stopPropagation(), toggle('library'))}>
        <BookOpen size={12} />
        {t('promptBuilder.ui.libraryLabel')}
      </button>
      <button type="button" className={cx('vz-pb-button', open === 'preset' && 'is-active')} data-testid="prompt-preset-button" onClick={(e) => (e.stopPropagation(), toggle('preset'))}>
        <Bookmark size={12} />
        {t('promptBuilder.ui.presetLabel')}
      </button>
      {open ? (
        <InlinePopover nodeId={nodeId} anchor={buttons} onClose={close} testId={open === 'library' ? 'pb-library-popover' : 'pb-preset-popover'}>
          {open === 'library' ? <LibraryPanel domain={domain} onInject={inject} onClose={close} /> : <PresetPanel domain={domain} onInject={inject} onClose={close} />}
        </InlinePopover>
      ) : null}
    </div>
  );
}
