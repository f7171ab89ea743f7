// A note's Markdown (GitHub tables included, raw HTML shown as text); links open
// through the host only when they are of a kind it may open. A note can hold
// model output, so its pictures follow the page's one rule for Markdown
// (MarkdownPicture): one that would be fetched from another host is a link.
import { defaultUrlTransform, type Components } from 'react-markdown';

import { openUrl } from '../../shell/host';
import { InsideMarkdownLink, MarkdownPicture, withPictureAddresses } from '../../shell/ui';
import { BoundedMarkdown } from '../../shell/ui/BoundedMarkdown';
import { isOpenableLink } from './safeLinks';

const markdownComponents: Components = {
  a: ({ href, children }) => (
    <a
      href={href}
      onClick={(event) => {
        event.preventDefault();
        event.stopPropagation();
        if (isOpenableLink(href)) void openUrl(href);
      }}
    >
      <InsideMarkdownLink.Provider value>{children}</InsideMarkdownLink.Provider>
    </a>
  ),
  img: ({ src, alt }) => <MarkdownPicture src={src} alt={alt} testId="note-picture-link" />,
};

const noteAddresses = withPictureAddresses(defaultUrlTransform);

export default function NoteMarkdown({ markdown }: { markdown: string }) {
  return <BoundedMarkdown text={markdown} components={markdownComponents} urlTransform={noteAddresses} />;
}
