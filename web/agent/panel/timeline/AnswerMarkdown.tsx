// A model's answer as GitHub-flavoured Markdown. Model text is outside input:
// raw HTML stays text, and only web links (http, https) survive; any other
// link address is dropped and its text kept. Pictures follow the page's one
// rule for Markdown (MarkdownPicture): one that would be fetched from another
// host is a link the user may open.
import type { Components, UrlTransform } from 'react-markdown';

import { InsideMarkdownLink, MarkdownPicture, openedThroughHost, withPictureAddresses } from '../../../shell/ui';
import { BoundedMarkdown } from '../../../shell/ui/BoundedMarkdown';

const webSchemes = new Set(['http:', 'https:']);

/** The address when it is an absolute http(s) URL, else nothing. */
export const webAddressOnly: UrlTransform = (url) => {
  try {
    return webSchemes.has(new URL(url).protocol) ? url : null;
  } catch {
    // not an address: not linked
    return null;
  }
};

const components: Components = {
  a: ({ href, children }) =>
    href ? (
      <a href={href} rel="noopener noreferrer" onClick={openedThroughHost(href)}>
        <InsideMarkdownLink.Provider value>{children}</InsideMarkdownLink.Provider>
      </a>
    ) : (
      <span>{children}</span>
    ),
  img: ({ src, alt }) => <MarkdownPicture src={src} alt={alt} testId="agent-answer-image" />,
};

const answerAddresses = withPictureAddresses(webAddressOnly);

export function AnswerMarkdown({ text }: { text: string }) {
  return (
    <div className="agent-markdown agent-answer-markdown break-words text-sm leading-relaxed [&_ol]:list-decimal [&_ol]:pl-5 [&_p]:my-1.5 [&_pre]:overflow-x-auto [&_table]:border-collapse [&_td]:border [&_td]:border-[var(--border)] [&_td]:px-1.5 [&_th]:border [&_th]:border-[var(--border)] [&_th]:px-1.5 [&_ul]:list-disc [&_ul]:pl-5">
      <BoundedMarkdown text={text} components={components} urlTransform={answerAddresses} />
    </div>
  );
}
