// Pictures in the Markdown the page draws (notes, model answers). That text is
// outside input: a picture it names at another host would be fetched as soon
// as it is drawn, and its address could carry canvas text out. Only pictures
// that need no request off this machine show: data: and blob: addresses and
// the app's own asset route. A web picture is a link the user may open; any
// other is its text.
import { Image as ImageIcon } from 'lucide-react';
import { createContext, useContext, type MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import type { UrlTransform } from 'react-markdown';

import { assetPathOf, currentAssetUrl, openUrl } from '../host';

const webSchemes = new Set(['http:', 'https:']);

/** The address to show a picture from, when showing it needs no request off this machine; else nothing. */
export function localPictureAddress(src: string): string | undefined {
  if (/^data:image\//i.test(src) || /^blob:/i.test(src)) return src;
  // An address kept from an earlier run carries that run's read token.
  return assetPathOf(src) !== undefined ? currentAssetUrl(src) : undefined;
}

function webAddress(src: string): URL | undefined {
  try {
    const url = new URL(src);
    return webSchemes.has(url.protocol) ? url : undefined;
  } catch {
    // not an address
    return undefined;
  }
}

/**
 * A renderer's link rule that leaves picture addresses to `MarkdownPicture` (the default rule drops
 * data: and blob: pictures; a link rule would keep outside ones).
 */
export const withPictureAddresses =
  (linkRule: UrlTransform): UrlTransform =>
  (url, key, node) =>
    key === 'src' ? url : linkRule(url, key, node);

/** Set inside a link, where a picture is that link's label and no link of its own. */
export const InsideMarkdownLink = createContext(false);

/** Opens a web address through the host (the system browser, or a tab of the browser showing the page). */
export const openedThroughHost = (href: string) => (event: MouseEvent) => {
  event.preventDefault();
  event.stopPropagation();
  void openUrl(href);
};

export function MarkdownPicture({ src, alt, testId }: { src: unknown; alt: string | undefined; testId: string }) {
  const { t } = useTranslation();
  const insideLink = useContext(InsideMarkdownLink);
  const name = (alt ?? '').trim();
  const address = typeof src === 'string' ? src : '';
  const local = localPictureAddress(address);
  if (local) return <img src={local} alt={name} className="inline max-w-full" />;
  const web = webAddress(address);
  if (!web) return name ? <span>{name}</span> : null;
  const label = name ? t('markdown.picture', { name, host: web.host }) : t('markdown.pictureUntitled', { host: web.host });
  const content = (
    <>
      <ImageIcon size={12} className="mr-0.5 inline align-[-1px]" aria-hidden />
      {label}
    </>
  );
  if (insideLink) return <span data-testid={testId}>{content}</span>;
  return (
    <a
      href={address}
      rel="noopener noreferrer"
      title={t('markdown.pictureOpen', { url: address })}
      className="text-[var(--accent-primary)] underline"
      data-testid={testId}
      onClick={openedThroughHost(address)}
    >
      {content}
    </a>
  );
}
