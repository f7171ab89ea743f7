// The web navigation panel: the platform's own site pinned on top, then the
// reorderable outside services; a click opens the site in the system browser.
import { ArrowDown, ArrowUp, ExternalLink, Film, Globe, Image as ImageIcon, Layers, MessageSquare, Star, X } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';

import { openUrl } from '../host';
import { UiCutText, UiIconButton, cx } from '../ui';
import { loadSiteOrder, moveSite, pinnedSite, type SiteCategory, type WebSite } from './sites';

const categoryIcon: Record<SiteCategory, typeof Globe> = {
  chat: MessageSquare,
  image: ImageIcon,
  video: Film,
  multi: Layers,
};

function open(site: WebSite) {
  openUrl(site.url).catch((error: unknown) => console.error('Failed to open URL:', error));
}

export function WebNavigationPanel({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation();
  const [sites, setSites] = useState(loadSiteOrder);

  const row = (site: WebSite, index?: number) => {
    const Icon = categoryIcon[site.category];
    return (
      <li
        key={site.id}
        data-site={site.id}
        className={cx(
          'group flex items-center gap-2 rounded-[var(--ui-radius-lg)] px-2 py-2',
          site.isTop ? 'border border-[rgb(var(--accent-rgb)/0.35)] bg-[rgb(var(--accent-rgb)/0.1)]' : 'hover:bg-[var(--bg-secondary)]',
        )}
      >
        <Icon size={16} className="shrink-0 text-[var(--text-muted)]" />
        <button type="button" className="flex min-w-0 flex-1 flex-col text-left" onClick={() => open(site)}>
          <span className="flex items-center gap-1 font-medium text-[var(--text)]">
            {site.isTop ? <Star size={12} className="fill-amber-400 text-amber-400" /> : null}
            {site.name}
            <ExternalLink size={12} className="opacity-0 group-hover:opacity-60" />
          </span>
          <UiCutText text={t(site.descriptionKey)} className="text-[length:var(--text-xs)] text-[var(--text-muted)]" />
        </button>
        {index !== undefined ? (
          <span className="flex opacity-0 group-hover:opacity-100 focus-within:opacity-100">
            <UiIconButton
              className="!h-7 !w-7 border-transparent"
              data-tooltip={t('webNavigation.moveUp')}
              aria-label={t('webNavigation.moveUp')}
              disabled={index === 0}
              onClick={() => setSites((s) => moveSite(s, index, -1))}
            >
              <ArrowUp size={14} />
            </UiIconButton>
            <UiIconButton
              className="!h-7 !w-7 border-transparent"
              data-tooltip={t('webNavigation.moveDown')}
              aria-label={t('webNavigation.moveDown')}
              disabled={index === sites.length - 1}
              onClick={() => setSites((s) => moveSite(s, index, 1))}
            >
              <ArrowDown size={14} />
            </UiIconButton>
          </span>
        ) : null}
      </li>
    );
  };

  return (
    <div className="flex h-full flex-col rounded-[var(--ui-radius-xl)] border border-[var(--border-soft)] bg-[image:var(--surface-gradient)] shadow-[var(--shadow-lg)]" data-testid="web-navigation">
      <div className="flex items-center gap-2 px-4 py-3">
        <Globe size={16} className="text-[var(--accent-primary)]" />
        <h2 className="flex-1 font-semibold text-[var(--text)]">{t('webNavigation.title')}</h2>
        <button type="button" className="h-7 w-7 rounded text-[var(--text-muted)] hover:bg-[var(--bg-secondary)]" aria-label={t('common.close')} onClick={onClose}>
          <X size={14} className="mx-auto" />
        </button>
      </div>
      <p className="px-4 pb-2 text-[length:var(--text-xs)] text-[var(--text-muted)]">{t('webNavigation.hint')}</p>
      <ul className="min-h-0 flex-1 overflow-y-auto px-2 ui-scrollbar">
        {row(pinnedSite)}
        {sites.map((s, i) => row(s, i))}
      </ul>
      <p className="px-4 py-2 text-center text-[length:var(--text-xs)] text-[var(--text-muted)]">{t('webNavigation.footer')}</p>
    </div>
  );
}
