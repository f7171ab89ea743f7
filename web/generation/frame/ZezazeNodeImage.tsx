// The image of a node card: the shown source, its stored fallback tried once
// on a load error, then retry and (when the node offers it) recovery; a double
// click opens the canvas image viewer on this image and its viewer list.
import { Loader2 } from 'lucide-react';
import { useEffect, useState, type ImgHTMLAttributes, type MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';

import { openNodeImageViewer } from '../../zezaze';

export interface ZezazeNodeImageProps extends Omit<ImgHTMLAttributes<HTMLImageElement>, 'src' | 'onError' | 'onDoubleClick'> {
  src: string | null | undefined;
  fallbackSrc?: string;
  /** What the viewer shows; else the URL shown here. */
  viewerSourceUrl?: string;
  viewerImageList?: readonly string[];
  disableViewer?: boolean;
  onManualRecover?: () => void;
  isLoading?: boolean;
  /** Called first; calling preventDefault keeps the viewer closed. */
  onDoubleClick?: (event: MouseEvent<HTMLImageElement>) => void;
  onError?: () => void;
  /** Test id of the error panel. */
  errorTestId?: string;
}

export function ZezazeNodeImage({
  src,
  fallbackSrc,
  viewerSourceUrl,
  viewerImageList,
  disableViewer,
  onManualRecover,
  isLoading,
  onDoubleClick,
  onError,
  errorTestId,
  ...image
}: ZezazeNodeImageProps) {
  const { t } = useTranslation();
  const source = (src ?? '').trim();
  const fallback = (fallbackSrc ?? '').trim();
  const [usingFallback, setUsingFallback] = useState(false);
  const [failed, setFailed] = useState(false);
  const [attempt, setAttempt] = useState(0);
  useEffect(() => {
    setUsingFallback(false);
    setFailed(false);
  }, [source, fallback]);

  const recover = onManualRecover ? (
    <button type="button" className="vz-chip nodrag" data-testid="node-image-recover" onClick={onManualRecover}>
      {t('node.image.recover')}
    </button>
  ) : null;

  if (!source) {
    return (
      <div className="vz-node-image__placeholder">
        {isLoading ? <Loader2 size={18} className="animate-spin" /> : null}
        {recover}
      </div>
    );
  }
  if (failed) {
    return (
      <div className="vz-image-result__failed" data-testid={errorTestId}>
        <div className="vz-image-recover">
          <button type="button" className="vz-chip nodrag" onClick={() => (setFailed(false), setUsingFallback(false), setAttempt((a) => a + 1))}>
            {t('common.retry')}
          </button>
          {recover}
        </div>
      </div>
    );
  }
  const shown = usingFallback ? fallback : source;
  return (
    <img
      key={attempt}
      loading="lazy"
      draggable={false}
      {...image}
      src={shown}
      onError={() => {
        if (!usingFallback && fallback && fallback !== source) {
          setUsingFallback(true);
          return;
        }
        setFailed(true);
        onError?.();
      }}
      onDoubleClick={(event) => {
        onDoubleClick?.(event);
        if (disableViewer || event.defaultPrevented) return;
        event.stopPropagation();
        openNodeImageViewer(viewerSourceUrl || shown, viewerImageList);
      }}
    />
  );
}
