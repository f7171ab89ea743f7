// A model's answer as GitHub-flavoured Markdown. Model text is outside input:
// raw HTML stays text, and only web links (http, https) survive; any other
// link or image address is dropped and its text kept. An image is never
// loaded by the page: its address could carry canvas text to any host the
// answer names, so it is shown as a link that the user may open.
import { Image as ImageIcon } from 'lucide-react';
import { createContext, useContext, type MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import Markdown, { type Components, type UrlTransform } from 'react-markdown';
import remarkGfm from 'remark-gfm';

import { openUrl } from '../../../shell/host';

const webSchemes = new Set(['http:', 'https:']);
const k = 'zezazeAgent.v2.timeline.vnextTimeline';

/** The address when it is an absolute http(s) URL, else nothing. */
export const webAddressOnly: UrlTransform = (url) => {
  try {
    return webSchemes.has(new URL(url).protocol) ? url : null;
  } catch {
    // not an address: not linked
    return null;
  }
};

// Set inside a link, where an image is that link's label and no link of its own.
const InsideLink = createContext(false);

const openedThroughHost = (href: string) => (event: MouseEvent) => {
  event.preventDefault();
  void openUrl(href);
};

const hostOf = (url: string) => {
  try {
    return new URL(url).host;
  } catch {
    // not an address: shown as written
    return url;
  }
};

function AnswerImage({ src, alt }: { src: string; alt: string }) {
  const { t } = useTranslation();
  const insideLink = useContext(InsideLink);
  const host = hostOf(src);
  const label = alt.trim() ? t(`${k}.answerImage`, { name: alt.trim(), host }) : t(`${k}.answerImageUntitled`, { host });
  const content = (
    <>
      <ImageIcon size={12} className="mr-0.5 inline align-[-1px]" aria-hidden />
      {label}
    </>
  );
  if (insideLink) return <span data-testid="agent-answer-image">{content}</span>;
  return (
    <a
      href={src}
      rel="noopener noreferrer"
      title={t(`${k}.answerImageOpen`, { url: src })}
      className="text-[var(--accent-primary)] underline"
      data-testid="agent-answer-image"
      onClick={openedThroughHost(src)}
    >
      {content}
    </a>
  );
}

const components: Components = {
  a: ({ href, children }) =>
    href ? (
      <a href={href} rel="noopener noreferrer" onClick={openedThroughHost(href)}>
        <InsideLink.Provider value>{children}</InsideLink.Provider>
      </a>
    ) : (
      <span>{children}</span>
    ),
  img: ({ src, alt }) => (typeof src === 'string' && src ? <AnswerImage src={src} alt={alt ?? ''} /> : alt ? <span>{alt}</span> : null),
};

export function AnswerMarkdown({ text }: { text: string }) {
  return (
    <div className="agent-answer-markdown break-words text-sm leading-relaxed [&_ol]:list-decimal [&_ol]:pl-5 [&_p]:my-1.5 [&_pre]:overflow-x-auto [&_table]:border-collapse [&_td]:border [&_td]:border-[var(--border)] [&_td]:px-1.5 [&_th]:border [&_th]:border-[var(--border)] [&_th]:px-1.5 [&_ul]:list-disc [&_ul]:pl-5">
      <Markdown remarkPlugins={[remarkGfm]} components={components} urlTransform={webAddressOnly}>
        {text}
      </Markdown>
    </div>
  );
}
